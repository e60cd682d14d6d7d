// SPDX-License-Identifier: MIT
// A page's way from its fetched body to its block, on a worker and on the run, and what each
// state becomes.
#include "run/PageStep.h"
#include "base/Errors.h"
#include "base/TextCodec.h"
#include "fetch/BodyBudget.h"
#include "fetch/CurlTransfer.h"
#include "run/Df.h"
#include "support/CountingPump.h"
#include "text/PageText.h"

#include <gtest/gtest.h>

namespace {

// A body as a transfer leaves it, holding `body` against the budget.
FetchedPage fetched(const QByteArray &body,
                    long status,
                    BodyBudget &budget,
                    CURLcode code = CURLE_OK,
                    const QByteArray &contentType = "text/html; charset=utf-8")
{
    auto answer = std::make_shared<CurlTransfer::Answer>();
    answer->code = code;
    answer->status = status;
    answer->contentType = contentType;
    auto transfer = std::make_shared<CurlTransfer::Transfer>();
    transfer->budget = &budget;
    EXPECT_TRUE(budget.take(body.size(), true));
    transfer->budgetTaken = body.size();
    transfer->body = body;
    return FetchedPage{answer, transfer};
}

const char *stateName(const PageState &page)
{
    static const char *const names[] = {"fetched", "decoded", "converted", "failed"};
    return names[page.index()];
}

// What each thread makes of a page: the worker goes as far as it may, the run all the way, and
// both come to the same block.
TEST(PageStep, TheWorkerAndTheRunComeToTheSameBlock)
{
    const TextCodec codec("windows-31j");
    const PageStep step(codec);
    const QString html = QStringLiteral("<p>日本語\r\n\t<b>text</b>  😀</p>\n");
    CountingPump countingPump;
    const QByteArray expected
        = codec.encode(Df::HtmlToText(html, countingPump)); // the emoji becomes "?"
    struct Case
    {
        const char *name;
        QByteArray body;
        long status;
        CURLcode code;
        const char *afterWorker; // the state the worker leaves
        QByteArray block;
        qint64 replaced;
    };
    const Case cases[] = {
        {"a page", html.toUtf8(), 200, CURLE_OK, "converted", expected, 1},
        {"not found", "gone", 404, CURLE_OK, "decoded", "", 0},
        {"cut short", html.toUtf8(), 200, CURLE_PARTIAL_FILE, "decoded", "", 0},
        {"an empty body", "", 200, CURLE_OK, "decoded", "", 0},
        {"libcurl could not make the transfer", "", 0, CURLE_FAILED_INIT, "failed", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BodyBudget budget(1 << 20);
        PageState onWorker = fetched(c.body, c.status, budget, c.code);
        PageState onRun = fetched(c.body, c.status, budget, c.code);
        step.advanceOnWorker(onWorker);
        EXPECT_STREQ(stateName(onWorker), c.afterWorker);
        // The worker's body has gone back to the budget, however it ended; the run's is held.
        EXPECT_EQ(budget.used(), qint64(c.body.size()));

        CountingPump pump;
        if (std::string(c.afterWorker) == "failed") {
            EXPECT_THROW(PageStep::throwIfFailed(onWorker), InetError);
            EXPECT_THROW(step.advance(onWorker, pump), InetError);
            EXPECT_THROW(step.advance(onRun, pump), InetError);
            continue;
        }
        PageStep::decode(onRun);
        EXPECT_EQ(PageStep::isEmptyText(onRun), c.block.isEmpty());
        EXPECT_EQ(budget.used(), 0);
        for (PageState *page : {&onWorker, &onRun}) {
            step.advance(*page, pump);
            ASSERT_TRUE(std::holds_alternative<ConvertedPage>(*page));
            EXPECT_EQ(std::get<ConvertedPage>(*page).bytes, c.block);
            EXPECT_EQ(std::get<ConvertedPage>(*page).replaced, c.replaced);
        }
        // The run's own conversion lets events through its pump, as the window's needs.
        EXPECT_EQ(pump.calls > 0, !c.block.isEmpty());
    }
}

// Each mode's block is its conversion of the page in the file text encoding; the worker and the
// run make the same block, and the run lets events through its pump also around the reader's
// conversions.
TEST(PageStep, EachModeGivesItsOwnConversionOnTheWorkerAndOnTheRun)
{
    const TextCodec codec("windows-31j");
    const QString html = QStringLiteral("<html><head><title>題</title></head><body><h1>見出し"
                                        "</h1><p>a &amp; b\r\n\tc</p><p>日本語</p></body></html>");
    CountingPump unused;
    struct Case
    {
        TextMode mode;
        QString text;
    };
    const Case cases[] = {
        {TextMode::Raw, Df::HtmlToText(html, unused)},
        {TextMode::Full, PageText::fullText(html)},
        {TextMode::Article, PageText::articleText(html)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(textModeName(c.mode).toStdString());
        const PageStep step(codec, c.mode);
        BodyBudget budget(1 << 20);
        PageState onWorker = fetched(html.toUtf8(), 200, budget);
        PageState onRun = DecodedPage{html};
        step.advanceOnWorker(onWorker);
        CountingPump pump;
        step.advance(onRun, pump);
        for (const PageState *page : {&onWorker, &onRun}) {
            ASSERT_TRUE(std::holds_alternative<ConvertedPage>(*page));
            EXPECT_EQ(std::get<ConvertedPage>(*page).bytes, codec.encode(c.text));
        }
        EXPECT_GT(pump.calls, 0);
    }
}

// A state that is already as far as the step goes stays as it is.
TEST(PageStep, AConvertedPageStaysAsItIs)
{
    const PageStep step(TextCodec("UTF-8"));
    PageState page = ConvertedPage{"bytes", 3};
    CountingPump pump;
    step.advance(page, pump);
    step.advanceOnWorker(page);
    ASSERT_TRUE(std::holds_alternative<ConvertedPage>(page));
    EXPECT_EQ(std::get<ConvertedPage>(page).bytes, QByteArray("bytes"));
    EXPECT_EQ(std::get<ConvertedPage>(page).replaced, 3);
    EXPECT_EQ(pump.calls, 0);
}

} // namespace
