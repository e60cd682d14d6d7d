// SPDX-License-Identifier: MIT
#include "text/TextLines.h"

#include "text/HtmlDocument.h"

#include <utility>

namespace PageText {

namespace {

// Turns a subtree into lines: add() walks it, text nodes extend the open line m_line, and the
// edges of blocks move that line into m_text. Outside pre, white space is only noted in m_blank
// and written just before the next word, so runs collapse and lines never start with it. A ruby is
// built as one string, its child elements rendered by separate TextLines with ruby marks off, and
// then goes through addText() like other text.
QString rubyPart(xmlNode *node)
{
    TextLines lines;
    lines.writeRubyAsText();
    lines.add(node);
    return lines.text().replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

} // namespace

TextLines::TextLines(std::function<bool(const xmlNode *)> skip)
    : m_skip(std::move(skip))
{}

void TextLines::add(xmlNode *node)
{
    walk(
        node,
        [this](xmlNode *n) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                addText(reinterpret_cast<const char *>(n->content));
                return false;
            }
            // A node refused here gets no leave() either, so the count in m_pre stays balanced.
            if (n->type != XML_ELEMENT_NODE || !isSeen(n) || (m_skip && m_skip(n)))
                return false;
            if (boxOf(n) == Box::Ruby && !m_rubyAsText) {
                addRuby(n);
                return false;
            }
            enter(n);
            return true;
        },
        [this](xmlNode *n) { leave(n); });
}

void TextLines::enter(xmlNode *node)
{
    switch (boxOf(node)) {
    case Box::Pre:
        ++m_pre;
        endLine();
        break;
    case Box::Block:
        endLine();
        break;
    case Box::Cell:
        // The first cell of a row gets no blank from this, because addText() writes one only when
        // the line already has text.
        m_blank = true;
        break;
    default:
        break;
    }
}

void TextLines::leave(xmlNode *node)
{
    switch (boxOf(node)) {
    case Box::Pre:
        --m_pre;
        endLine();
        break;
    case Box::Block:
        endLine();
        break;
    case Box::Break:
        breakLine();
        break;
    case Box::Cell:
        m_blank = true;
        break;
    default:
        break;
    }
}

void TextLines::addText(const char *utf8)
{
    const QString text = QString::fromUtf8(utf8);
    for (QChar c : text) {
        if (m_pre > 0) {
            if (c == u'\n')
                breakLine();
            else if (c != u'\r')
                m_line += c;
        } else if (isBlank(c)) {
            m_blank = !m_line.isEmpty();
        } else {
            if (m_blank && !m_line.isEmpty())
                m_line += u' ';
            m_blank = false;
            // A no-break space keeps its place but is written as a blank.
            m_line += c == QChar(0xA0) ? QChar(u' ') : c;
        }
    }
}

void TextLines::addRuby(xmlNode *ruby)
{
    // Each base runs up to the rt that reads it; rp is for browsers that cannot show ruby.
    QString base;
    QString out;
    for (xmlNode *child = ruby->children; child; child = child->next) {
        const std::string_view name = child->type == XML_ELEMENT_NODE ? nameOf(child) : "";
        if (name == "rp" || (child->type == XML_ELEMENT_NODE && !isSeen(child)))
            continue;
        if (name == "rt" || name == "rtc") {
            const QString reading = rubyPart(child);
            // A second reading in a row finds base empty and gets no bar: a base, rt and rtc give
            // ｜base《a》《b》.
            if (!base.isEmpty())
                out += QStringLiteral("｜") + base;
            out += QStringLiteral("《") + reading + QStringLiteral("》");
            base.clear();
        } else {
            base += child->type == XML_TEXT_NODE
                        ? QString::fromUtf8(reinterpret_cast<const char *>(child->content))
                        : rubyPart(child);
        }
    }
    out += base;
    // Through addText(), a blank still pending before the ruby is written ahead of it.
    addText(out.simplified().toUtf8().constData());
}

void TextLines::breakLine()
{
    // Repeated breaks write one empty line, and none while m_text is empty: a, br, br, br, b gives
    // a, one empty line, b.
    if (m_line.isEmpty()) {
        if (m_text.isEmpty() || m_emptyLines > 0)
            return;
        ++m_emptyLines;
    } else {
        m_emptyLines = 0;
    }
    // Blanks at the end come from pre or from no-break spaces; collapsed white space is written
    // only ahead of a word.
    while (m_line.endsWith(u' '))
        m_line.chop(1);
    if (!m_text.isEmpty())
        m_text += QLatin1String("\r\n");
    m_text += m_line;
    m_line.clear();
    m_blank = false;
}

void TextLines::endLine()
{
    // Nested blocks that close together end the line once, since the later calls find it empty.
    if (!m_line.isEmpty())
        breakLine();
    m_blank = false;
}

QString TextLines::text() const
{
    QString all = m_text;
    if (!m_line.isEmpty()) {
        // Trimmed on a copy, so a later add() can still run on with the open line.
        QString last = m_line;
        while (last.endsWith(u' '))
            last.chop(1);
        if (!all.isEmpty())
            all += QLatin1String("\r\n");
        all += last;
    }
    while (all.endsWith(QLatin1String("\r\n")))
        all.chop(2);
    return all;
}

QString lineOf(xmlNode *node)
{
    TextLines lines;
    lines.add(node);
    return lines.text().replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

} // namespace PageText
