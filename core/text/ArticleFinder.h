// SPDX-License-Identifier: MIT
#pragma once

// Where a page's article is: every element is measured (its text and the text of its links, in
// characters, so that pages without blanks between words count as others do), paragraphs give
// their score to the elements that hold them, and the best-scored holder, with those of its
// siblings that score nearly as well, is the article. Inside it, what a reader view leaves out
// (navigation, link lists, share bars, comment threads, forms) is pruned.
#include "text/HtmlDocument.h"

#include <QString>

#include <functional>
#include <vector>

namespace PageText {

class ArticleFinder
{
public:
    explicit ArticleFinder(const HtmlDocument &document);
    // The headline and the article's text, lines joined by CR LF.
    QString text();

private:
    struct Measure
    {
        qsizetype text = 0;  // visible characters in the element
        qsizetype links = 0; // of them, inside links
        qsizetype own = 0;   // outside nested blocks: the element's own paragraph
        qsizetype ownLinks = 0;
        int commas = 0;
        int parent = -1;
        int end = 0; // the last element of the subtree, in document order
        double score = 0;
        bool scored = false;
        bool dropped = false; // never part of the article
        bool pruned = false;  // left out of the article's text
    };

    void measure(bool dropUnlikely);
    void score();
    int best() const;
    void prune(int root, int top, qsizetype whole);
    bool isKept(int index, int top) const;
    QString headline(int top, int *heading) const;
    // A heading whose line names the page: the line, and its measure's index (-1 without one).
    // Nothing, and -1, for one that does not.
    int namedHeading(xmlNode *heading,
                     const std::function<bool(const QString &)> &namesThePage,
                     QString *line) const;
    std::vector<int> parts(int top) const;
    bool isBefore(int index, int heading) const;
    const Measure *measureOf(const xmlNode *node) const;
    double linkDensity(const Measure &m) const;

    const HtmlDocument &m_document;
    std::vector<xmlNode *> m_nodes;
    std::vector<Measure> m_measures;
};

} // namespace PageText
