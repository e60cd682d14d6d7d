// SPDX-License-Identifier: MIT
#pragma once

// The way one page goes from the body that came in to its block of the output file:
//
//   FetchedPage --decode--> DecodedPage --convert, encode--> ConvertedPage
//
// and FailedPage for a page whose way threw on a fetching worker, thrown again where the page is
// taken. A worker takes the page as far as it can as soon as it has come in, when the run gives
// Inet the step (Inet::setPageStep); the run takes it the rest of the way itself. Either way it
// is this step that does it, so the bytes are the same.
#include "base/TextCodec.h"
#include "fetch/FetchFailure.h"
#include "run/TextMode.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <utility>
#include <variant>

class EventPump;

namespace CurlTransfer {
struct Answer;
struct Transfer;
} // namespace CurlTransfer

// The body as its transfer brought it: what the transfer answered, and the transfer that holds
// the body until it is decoded.
struct FetchedPage
{
    std::shared_ptr<const CurlTransfer::Answer> answer;
    std::shared_ptr<CurlTransfer::Transfer> transfer;
};
// The page's text, decoded as PageDecoder says; the empty text when nothing could be fetched,
// and then why.
struct DecodedPage
{
    DecodedPage() = default;
    explicit DecodedPage(QString pageText, FetchFailure why = FetchFailure())
        : text(std::move(pageText))
        , failure(why)
    {}

    QString text;
    FetchFailure failure;
};
// The page's text converted, in the file text encoding, and the characters of it that became "?".
struct ConvertedPage
{
    QByteArray bytes;
    qint64 replaced = 0;
};
struct FailedPage
{
    std::exception_ptr failure;
};
using PageState = std::variant<FetchedPage, DecodedPage, ConvertedPage, FailedPage>;

class PageStep
{
public:
    explicit PageStep(const TextCodec &codec, TextMode mode = TextMode::Raw);

    // A fetched body decoded (and let go); a page in any other state stays as it is. Throws what
    // the page failed with, and InetError for a failure of the program itself.
    static void decode(PageState &page);
    // The page taken all the way to its block: decoded, converted (letting events through the
    // pump) and encoded. Throws what decode() throws, and whatever the conversion or the pump
    // throws.
    void advance(PageState &page, EventPump &pump) const;
    // The same on a fetching worker, as far as a worker goes: the empty text stays as it is,
    // since the run asks what to do with a page that could not be fetched before it goes in.
    // Never throws: a failure becomes the page's state. Called from several threads at once.
    void advanceOnWorker(PageState &page) const;

    // Throws what the page failed with, if it did.
    static void throwIfFailed(const PageState &page);
    // Whether the page is the empty text: nothing could be fetched.
    static bool isEmptyText(const PageState &page);
    // Why a page that is the empty text could not be fetched; None for any other page.
    static FetchFailure failureOf(const PageState &page);

    // A decoded page's text turned into the text of its block, in the step's mode, letting
    // events through the pump. Like the six passes, the reader's text has no line break after
    // its last line: the next separator line (or the end of the file) brings it. For a caller
    // that encodes the text its own way (morvane-cli convert).
    QString converted(QString &&text, EventPump &pump) const;

    TextMode mode() const { return m_mode; }

private:
    const TextCodec m_codec;
    const TextMode m_mode;
};
