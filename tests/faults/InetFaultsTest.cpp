// SPDX-License-Identifier: MIT
// Hostile servers and pages against the HTTP layer itself, with the program's real limits (64 MiB,
// 10 redirects, the system's certificate store) and the two time-outs lowered through the
// environment, as a user would.
#include "faults/FaultEnvironment.h"
#include "faults/HostileWeb.h"
#include "fetch/Inet.h"
#include "run/Df.h"
#include "support/CountingPump.h"

#include <QElapsedTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

// An Inet whose time-outs come from the environment: the one the case must end by at 1 second,
// every other at 30, so a case that ends quickly shows which limit ended it.
std::unique_ptr<Inet> inetEndedBy(EndedBy endedBy)
{
    qputenv("MORVANE_CONNECT_TIMEOUT", endedBy == EndedBy::ConnectLimit ? "1" : "30");
    qputenv("MORVANE_LOW_SPEED_TIME", endedBy == EndedBy::LowSpeed ? "1" : "30");
    qputenv("MORVANE_PAGE_TIMEOUT", endedBy == EndedBy::PageDeadline ? "2" : "30");
    auto inet = std::make_unique<Inet>();
    qunsetenv("MORVANE_CONNECT_TIMEOUT");
    qunsetenv("MORVANE_LOW_SPEED_TIME");
    qunsetenv("MORVANE_PAGE_TIMEOUT");
    return inet;
}

// The converted text of a page, as a run takes it; the good pages are headings.
std::string fetchText(Inet &inet, const QString &url)
{
    CountingPump pump;
    return Df::HtmlToText(inet.OpenURL(url, 0), pump).toStdString();
}

class InetFaults : public testing::TestWithParam<HostileCase>
{
protected:
    InetFaults() { clearProxies(); }
    HostileWeb m_web;
};

class FailingFetch : public InetFaults
{};
class HostilePage : public InetFaults
{};

// Each failing fetch gives the empty text, without throwing, in about the one time-out that may
// end it; the page after it still comes, over the same session.
TEST_P(FailingFetch, GivesTheEmptyTextAndTheNextPageStillComes)
{
    const HostileCase &c = GetParam();
    const std::unique_ptr<Inet> inet = inetEndedBy(c.endedBy);
    inet->setSession(1);
    const QString url = c.serve(m_web);
    EXPECT_EQ(fetchText(*inet, m_web.firstUrl()), HostileWeb::firstText().toStdString());

    const qint64 peakBefore = peakResidentBytes(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    QString text = QStringLiteral("not called");
    EXPECT_NO_THROW(text = inet->OpenURL(url, 0));
    const qint64 elapsed = timer.elapsed();
    EXPECT_TRUE(text.isEmpty()) << text.left(200).toStdString();

    // 30 seconds would be the other time-out's doing.
    EXPECT_LT(elapsed, 15'000);
    if (c.endedBy != EndedBy::Anything) {
        EXPECT_GE(elapsed, 900);
    }
    // A client that kept reading after the cap would have taken the whole gigabyte, and held it.
    EXPECT_LE(m_web.web.bodyBytesSent(HostileWeb::hostilePath()), kBodyCapBytes + 32 * 1024 * 1024);
    if (kMemoryIsMeasurable) {
        EXPECT_LE(peakResidentBytes(RUSAGE_SELF) - peakBefore,
                  kBodyCapBytes + kMemoryAllowanceBytes);
    }

    EXPECT_NO_THROW(
        EXPECT_EQ(fetchText(*inet, m_web.lastUrl()), HostileWeb::lastText().toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Faults,
                         FailingFetch,
                         testing::ValuesIn(failingCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Hostile pages are fetched, decoded and converted like any other.
TEST_P(HostilePage, ConvertsToItsText)
{
    const HostileCase &c = GetParam();
    const std::unique_ptr<Inet> inet = inetEndedBy(EndedBy::Anything);
    inet->setSession(1);
    const QString url = c.serve(m_web);
    const QString page = inet->OpenURL(url, 0);
    ASSERT_FALSE(page.isEmpty());
    CountingPump pump;
    EXPECT_EQ(Df::HtmlToText(page, pump).toStdString(), c.text.toStdString());
    EXPECT_EQ(fetchText(*inet, m_web.lastUrl()), HostileWeb::lastText().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         HostilePage,
                         testing::ValuesIn(convertingCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The TLS fault is the certificate alone: a client that trusts it gets the page, over a checked
// host name too.
TEST(FaultServerControl, TlsServerServesAClientThatTrustsItsCertificate)
{
    clearProxies();
    HostileWeb web;
    const QString url = hostileCase("SelfSignedTls").serve(web);
    const QByteArray pem = web.tls.certificatePem();
    ASSERT_FALSE(pem.isEmpty());

    CURL *curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    QByteArray body;
    curl_blob blob{const_cast<char *>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
    const QByteArray encodedUrl = url.toLatin1();
    curl_easy_setopt(curl, CURLOPT_URL, encodedUrl.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t count, void *user) {
            static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
            return size * count;
        });
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    EXPECT_EQ(body, "<p>nobody vouches for this page</p>");
}

// SSL_CERT_FILE replaces the system's store, as it does for curl: the server it names is
// trusted, over a checked host name, and a server it does not name is still refused.
TEST(FaultServerControl, InetTrustsTheCertificatesThatSslCertFileNames)
{
    clearProxies();
    HostileWeb web;
    web.trusted.setRoute(QStringLiteral("/vouched"), FaultServer::page("<p>vouched for</p>"));
    const QString untrusted = hostileCase("SelfSignedTls").serve(web);
    Inet inet;
    EXPECT_EQ(fetchText(inet, web.trusted.url(QStringLiteral("/vouched"))), "vouched for");
    EXPECT_EQ(fetchText(inet, untrusted), "");
}

// The port that never completes a connection does not refuse it either: only the connect
// time-out ends the wait, whatever the low-speed time says.
TEST(FaultServerControl, UnansweredPortNeitherConnectsNorRefuses)
{
    clearProxies();
    UnansweredPort port;
    Inet inet;
    Inet::Limits limits;
    limits.connectTimeoutSeconds = 2;
    limits.lowSpeedSeconds = 1;
    inet.setLimits(limits);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(inet.OpenURL(port.url(QStringLiteral("/")), 0), QString());
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_LT(timer.elapsed(), 10'000);
}

} // namespace
