// SPDX-License-Identifier: MIT
#include "fetch/FetchFailure.h"

#include "base/MessageLanguage.h"

#include <curl/curl.h>

namespace {

// Turns a failure's kind and numbers into the few words a person reads, in Japanese or English.
// text() asks wordsOf() for them; that hands certificate results to certificateText() and statuses
// to httpText(), which gets its phrase from statusPhrase(). Translated wordings go through pick()
// as a pair, and numbers are filled in only after the choice, so both strings of a pair need the
// same place markers. No state is kept here between calls.
QString pick(const char *japanese, const char *inEnglish)
{
    return MessageLanguage::pick(QString::fromUtf8(japanese), QString::fromUtf8(inEnglish));
}

// OpenSSL's verify results (X509_V_ERR_...), as libcurl hands them on.
QString certificateText(qint64 verifyResult)
{
    // Only curl's header is included here, so OpenSSL's results stand as plain numbers, each with
    // its name beside it.
    switch (verifyResult) {
    case 18: // DEPTH_ZERO_SELF_SIGNED_CERT
    case 19: // SELF_SIGNED_CERT_IN_CHAIN
        return pick("証明書を信頼できません（自己署名）", "certificate not trusted (self-signed)");
    // These three share one wording because in each the chain could not be followed to an issuer
    // that is trusted.
    case 2:  // UNABLE_TO_GET_ISSUER_CERT
    case 20: // UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21: // UNABLE_TO_VERIFY_LEAF_SIGNATURE
        return pick("証明書を信頼できません（発行者が不明）",
                    "certificate not trusted (unknown issuer)");
    case 9: // CERT_NOT_YET_VALID
        return pick("証明書がまだ有効になっていません", "certificate not valid yet");
    case 10: // CERT_HAS_EXPIRED
        return pick("証明書の期限が切れています", "certificate expired");
    case 23: // CERT_REVOKED
        return pick("証明書が失効しています", "certificate revoked");
    // wordsOf() passes 62 for CertificateWrongHost, so this case must keep that number.
    case 62: // HOSTNAME_MISMATCH
    case 64: // IP_ADDRESS_MISMATCH
        return pick("証明書がこのホストのものではありません", "certificate not for this host");
    default:
        break;
    }
    // The raw number stays in the words so that a rarer result can still be looked up: 24 gives
    // "certificate not trusted (X.509 error 24)".
    return pick("証明書を信頼できません（X.509 エラー %1）",
                "certificate not trusted (X.509 error %1)")
        .arg(verifyResult);
}

QString httpText(qint64 status)
{
    const QString phrase = FetchFailure::statusPhrase(status);
    // A status without a phrase takes the shorter form, which leaves no trailing space: 418 gives
    // "HTTP 418", 404 gives "HTTP 404 Not Found".
    return phrase.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                            : QStringLiteral("HTTP %1 %2").arg(status).arg(phrase);
}

QString wordsOf(const FetchFailure &failure)
{
    using Kind = FetchFailure::Kind;
    const qint64 n = failure.number;
    // There is no default case, so a compiler that checks enum switches can point out a new Kind
    // that has no words yet.
    switch (failure.kind) {
    case Kind::None:
        return QString();
    case Kind::EmptyItem:
        return pick("URL がありません", "no URL");
    case Kind::NotWebUrl:
        return pick("http(s) の URL ではありません", "not an http(s) URL");
    case Kind::BadUrl:
        return pick("URL として読めません", "not a valid URL");
    case Kind::UrlRefused:
        return pick("libcurl が URL を受け付けません", "libcurl refuses the URL");
    case Kind::HostNotFound:
        return pick("ホストが見つかりません", "host not found");
    case Kind::ProxyNotFound:
        return pick("プロキシが見つかりません", "proxy not found");
    case Kind::ConnectionRefused:
        return pick("接続を拒否されました", "connection refused");
    case Kind::HostUnreachable:
        return pick("ホストに届きません", "host unreachable");
    case Kind::CouldNotConnect:
        return pick("接続できません", "could not connect");
    case Kind::ConnectTimeout:
        return pick("%1 秒で接続が時間切れになりました", "connect timed out after %1 s").arg(n);
    case Kind::PageTimeout:
        return pick("%1 秒で時間切れになりました", "timed out after %1 s").arg(n);
    case Kind::TooSlow:
        // arg() fills the lowest marker left, not the first in the text. The seconds therefore go
        // to %1 and the rate to %2 although the English names the rate first: 60 and 1024 give
        // "under 1024 bytes/s for 60 s".
        return pick("遅すぎます（%1 秒間、毎秒 %2 バイト未満）",
                    "too slow: under %2 bytes/s for %1 s")
            .arg(n)
            .arg(failure.rate);
    case Kind::ConnectionCut:
        return pick("接続が切れました", "connection cut");
    case Kind::EmptyReply:
        return pick("サーバーの応答が空です", "empty reply from the server");
    case Kind::CertificateUntrusted:
        return certificateText(n);
    case Kind::CertificateWrongHost:
        // This kind carries no verify result, so n is ignored and the wording for a host mismatch
        // is borrowed.
        return certificateText(62);
    case Kind::TlsFailed:
        return pick("TLS の接続に失敗しました", "TLS handshake failed");
    case Kind::HttpStatus:
        return httpText(n);
    case Kind::TooLarge:
        // The number is in bytes; the shift divides by 1048576 and rounds down, so 67108864 reads
        // as 64 MiB.
        return pick("ページが %1 MiB を超えています", "page larger than %1 MiB").arg(n >> 20);
    case Kind::TooManyRedirects:
        return pick("リダイレクトが %1 回を超えました", "more than %1 redirects").arg(n);
    case Kind::RedirectNotWeb:
        return pick("http(s) でない URL にリダイレクトされました",
                    "redirected to a URL that is not http(s)");
    case Kind::BadCoding:
        return pick("圧縮の形式が不明か壊れています", "unknown or broken content coding");
    case Kind::CutShort:
        return pick("ページが途中で切れています", "page cut short");
    case Kind::OutOfMemory:
        return pick("メモリが足りません", "out of memory");
    case Kind::EmptyPage:
        return pick("ページが空です", "empty page");
    case Kind::RobotsForbidden:
        return pick("robots.txt が禁じています", "forbidden by robots.txt");
    case Kind::NotLoaded:
        return pick("ブラウザエンジンで読み込めません", "the browser engine could not load it");
    case Kind::Transfer:
        // The part in brackets is libcurl's own description of the code, the same in both
        // languages.
        return pick("転送に失敗しました（libcurl: %1）", "transfer failed (libcurl: %1)")
            .arg(QString::fromUtf8(curl_easy_strerror(CURLcode(n))));
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

} // namespace

QString FetchFailure::text() const
{
    QString words = wordsOf(*this);
    // Empty words stay empty even with the flag set, so None never yields a prefix with nothing
    // after it.
    if (!ofRobotsTxt || words.isEmpty())
        return words;
    // The cause follows the prefix, as in "robots.txt could not be fetched: HTTP 503 Service
    // Unavailable".
    return pick("robots.txt を受け取れません: %1", "robots.txt could not be fetched: %1")
        .arg(words);
}

QString FetchFailure::statusPhrase(qint64 status)
{
    // RFC 9110's phrases for the statuses a fetched page commonly ends with.
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 406:
        return QStringLiteral("Not Acceptable");
    case 407:
        return QStringLiteral("Proxy Authentication Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 410:
        return QStringLiteral("Gone");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 451:
        return QStringLiteral("Unavailable For Legal Reasons");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    // httpText() takes the empty phrase as the sign to show the number alone.
    default:
        return QString();
    }
}
