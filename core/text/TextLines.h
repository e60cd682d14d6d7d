// SPDX-License-Identifier: MIT
#pragma once

// The text of a subtree as a reader sees it, line by line: blocks on lines of their own, inline
// elements run on, white space collapsed as a browser collapses it (kept in pre), ruby as
// ｜base《reading》, nothing of what a reader never sees.
#include <QString>

#include <libxml/tree.h>

#include <functional>

namespace PageText {

class TextLines
{
public:
    // Elements for which skip(element) is true are left out with all they hold.
    explicit TextLines(std::function<bool(const xmlNode *)> skip = {});
    // Ruby inside a ruby's base or reading is plain text: so nested ruby never recurses.
    void writeRubyAsText() { m_rubyAsText = true; }

    // Appends the text of node and all it holds.
    void add(xmlNode *node);
    // Ends the line, as a block does.
    void endLine();
    // The lines so far, joined by CR LF, without empty lines at either end.
    QString text() const;

private:
    void enter(xmlNode *node);
    void leave(xmlNode *node);
    void addText(const char *utf8);
    void addRuby(xmlNode *ruby);
    void breakLine();

    std::function<bool(const xmlNode *)> m_skip;
    QString m_text;
    QString m_line;
    bool m_blank = false; // white space waits to become one blank before the next word
    int m_emptyLines = 0; // empty lines in a row just written
    int m_pre = 0;        // how many pre elements hold the current node
    bool m_rubyAsText = false;
};

// The text of the subtree alone, collapsed to one line (a heading, a title, a ruby's part).
QString lineOf(xmlNode *node);

} // namespace PageText
