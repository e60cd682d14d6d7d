// SPDX-License-Identifier: MIT
#include "base/MaskedUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(MaskedUrl, OnlyThePasswordOfTheUserPartIsMasked)
{
    const struct
    {
        const char *url;
        const char *shown;
    } cases[] = {
        {"http://user:pass@host/", "http://user:***@host/"},
        {"https://user:p%40ss@host:8443/a?b#c", "https://user:***@host:8443/a?b#c"},
        // The user part ends at its last "@"; the password starts at its first ":".
        {"http://us:er:pa@ss@host/", "http://us:***@host/"},
        {"http://user:pass@host?q=a:b@c", "http://user:***@host?q=a:b@c"},
        {"http://user:pass@host#x:y@z", "http://user:***@host#x:y@z"},
        {"http://user:pass@host\\path", "http://user:***@host\\path"},
        {"ftp://パス:秘密@ホスト/", "ftp://パス:***@ホスト/"},
        {"HTTP://u:p@h", "HTTP://u:***@h"},
        // Nothing to mask.
        {"http://user@host/", "http://user@host/"},
        {"http://user:@host/", "http://user:@host/"},
        {"http://host:8080/", "http://host:8080/"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"http://host/?u=a:b@c", "http://host/?u=a:b@c"},
        {"http://", "http://"},
        {"", ""},
        {"user:pass@host", "user:pass@host"},
        {"://user:pass@host", "://user:pass@host"},
        {"1http://user:pass@host", "1http://user:pass@host"},
        {"not a url", "not a url"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(maskedUrl(QString::fromUtf8(c.url)).toStdString(), c.shown);
    }
}

} // namespace
