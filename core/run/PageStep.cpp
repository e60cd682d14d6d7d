// SPDX-License-Identifier: MIT
#include "run/PageStep.h"

#include "base/EventPump.h"
#include "fetch/CurlTransfer.h"
#include "run/Df.h"
#include "run/PageSpool.h"
#include "text/PageText.h"

#include <utility>

namespace {

// A worker has no window events to let through.
class IdlePump : public EventPump
{
public:
    void DoEvents() override {}
    void DoEventsFor(qint64 /*iterations*/) override {}
};

// The reader's text of a page. The parser takes the page in one call, which the pump cannot
// break up: the window is let through just before it and just after it.
QString readerText(QString (*text)(const QString &), QString &&html, EventPump &pump)
{
    pump.DoEvents();
    QString lines = text(html);
    html = QString(); // the page's memory is free before the block is encoded
    pump.DoEvents();
    return lines;
}

} // namespace

PageStep::PageStep(const TextCodec &codec, TextMode mode)
    : m_codec(codec)
    , m_mode(mode)
{}

void PageStep::decode(PageState &page)
{
    throwIfFailed(page);
    auto *fetched = std::get_if<FetchedPage>(&page);
    if (!fetched)
        return;
    // Held here: the page's new state lets go of the fetched one, which may own them last.
    const std::shared_ptr<const CurlTransfer::Answer> answer = fetched->answer;
    const std::shared_ptr<CurlTransfer::Transfer> transfer = fetched->transfer;
    // The text is all that is kept; the body's memory is free for the next pages.
    struct Release
    {
        CurlTransfer::Transfer &transfer;
        ~Release() { transfer.releaseBody(); }
    } release{*transfer};
    FetchFailure failure;
    QString text = CurlTransfer::pageFromAnswer(*answer, *transfer, failure);
    page = DecodedPage{std::move(text), failure};
}

void PageStep::advance(PageState &page, EventPump &pump) const
{
    decode(page);
    if (auto *decoded = std::get_if<DecodedPage>(&page)) {
        ConvertedPage block;
        block.bytes = PageSpool::encoded(
            m_codec, converted(std::move(decoded->text), pump), block.replaced);
        page = std::move(block);
    }
}

void PageStep::advanceOnWorker(PageState &page) const
{
    try {
        decode(page);
        if (!isEmptyText(page)) {
            IdlePump pump;
            advance(page, pump);
        }
    } catch (...) {
        page = FailedPage{std::current_exception()};
    }
}

void PageStep::throwIfFailed(const PageState &page)
{
    if (const auto *failed = std::get_if<FailedPage>(&page))
        std::rethrow_exception(failed->failure);
}

bool PageStep::isEmptyText(const PageState &page)
{
    const auto *decoded = std::get_if<DecodedPage>(&page);
    return decoded && decoded->text.isEmpty();
}

FetchFailure PageStep::failureOf(const PageState &page)
{
    const auto *decoded = std::get_if<DecodedPage>(&page);
    return decoded && decoded->text.isEmpty() ? decoded->failure : FetchFailure();
}

QString PageStep::converted(QString &&text, EventPump &pump) const
{
    switch (m_mode) {
    case TextMode::Raw:
        return Df::HtmlToText(std::move(text), pump);
    case TextMode::Full:
        return readerText(PageText::fullText, std::move(text), pump);
    case TextMode::Article:
        return readerText(PageText::articleText, std::move(text), pump);
    }
    Q_UNREACHABLE();
    return {};
}
