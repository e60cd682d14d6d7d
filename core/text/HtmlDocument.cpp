// SPDX-License-Identifier: MIT
#include "text/HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

namespace PageText {

namespace {

using namespace std::string_view_literals;

// Sorted by name, for a binary search.
constexpr std::array<std::pair<std::string_view, Box>, 68> kBoxes{{
    {"address"sv, Box::Block},    {"article"sv, Box::Block},    {"aside"sv, Box::Block},
    {"audio"sv, Box::Unseen},     {"blockquote"sv, Box::Block}, {"body"sv, Box::Block},
    {"br"sv, Box::Break},         {"button"sv, Box::Inline},    {"canvas"sv, Box::Unseen},
    {"caption"sv, Box::Block},    {"center"sv, Box::Block},     {"datalist"sv, Box::Unseen},
    {"dd"sv, Box::Block},         {"details"sv, Box::Block},    {"dialog"sv, Box::Block},
    {"dir"sv, Box::Block},        {"div"sv, Box::Block},        {"dl"sv, Box::Block},
    {"dt"sv, Box::Block},         {"embed"sv, Box::Unseen},     {"fieldset"sv, Box::Block},
    {"figcaption"sv, Box::Block}, {"figure"sv, Box::Block},     {"footer"sv, Box::Block},
    {"form"sv, Box::Block},       {"frameset"sv, Box::Block},   {"h1"sv, Box::Block},
    {"h2"sv, Box::Block},         {"h3"sv, Box::Block},         {"h4"sv, Box::Block},
    {"h5"sv, Box::Block},         {"h6"sv, Box::Block},         {"head"sv, Box::Block},
    {"header"sv, Box::Block},     {"hgroup"sv, Box::Block},     {"hr"sv, Box::Block},
    {"html"sv, Box::Block},       {"iframe"sv, Box::Unseen},    {"legend"sv, Box::Block},
    {"li"sv, Box::Block},         {"listing"sv, Box::Pre},      {"main"sv, Box::Block},
    {"map"sv, Box::Inline},       {"menu"sv, Box::Block},       {"nav"sv, Box::Block},
    {"noembed"sv, Box::Unseen},   {"noframes"sv, Box::Unseen},  {"noscript"sv, Box::Unseen},
    {"object"sv, Box::Unseen},    {"ol"sv, Box::Block},         {"option"sv, Box::Block},
    {"p"sv, Box::Block},          {"param"sv, Box::Unseen},     {"plaintext"sv, Box::Pre},
    {"pre"sv, Box::Pre},          {"ruby"sv, Box::Ruby},        {"script"sv, Box::Unseen},
    {"section"sv, Box::Block},    {"select"sv, Box::Unseen},    {"style"sv, Box::Unseen},
    {"summary"sv, Box::Block},    {"table"sv, Box::Block},      {"td"sv, Box::Cell},
    {"template"sv, Box::Unseen},  {"th"sv, Box::Cell},          {"title"sv, Box::Unseen},
    {"tr"sv, Box::Block},         {"ul"sv, Box::Block},
}};

static_assert(std::is_sorted(kBoxes.begin(), kBoxes.end(), [](const auto &a, const auto &b) {
    return a.first < b.first;
}));

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// An inline style that hides the element: "display:none" or "visibility:hidden", any case,
// blanks anywhere.
bool styleHides(std::string_view style)
{
    std::string squeezed;
    squeezed.reserve(style.size());
    for (char c : style) {
        if (!isBlank(c))
            squeezed += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return squeezed.find("display:none") != std::string::npos
           || squeezed.find("visibility:hidden") != std::string::npos;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// What belongs in a head.
bool isHeadElement(std::string_view name)
{
    for (std::string_view own : {"base"sv,
                                 "link"sv,
                                 "meta"sv,
                                 "noscript"sv,
                                 "script"sv,
                                 "style"sv,
                                 "template"sv,
                                 "title"sv}) {
        if (name == own)
            return true;
    }
    return false;
}

// libxml2 compares every attribute of a tag with every other one, so a tag with 100,000 of them
// takes half a minute. Past kMaxAttributes a tag's further attributes are dropped, in place,
// before the parse; a page without such a tag is left as it is. The scan takes a tag as the
// parser does: "<" and a letter, to the next ">" outside quotes.
constexpr int kMaxAttributes = 128;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A tag that starts at `at` ("<" and a letter): where it ends (its ">", or the page's end) and
// where its attribute past the bound starts (-1 when it has no more than the bound).
struct TagScan
{
    qsizetype end = 0;
    qsizetype cut = -1;
};

TagScan scanTag(const char *in, qsizetype at, qsizetype size)
{
    TagScan scan;
    qsizetype j = at + 1;
    int count = 0;
    char quote = 0;
    bool inName = true;      // the tag's own name first
    bool afterEqual = false; // a quote here opens a value; anywhere else it is a character
    for (; j < size && (quote || in[j] != '>'); ++j) {
        const char c = in[j];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '<') {
            // Not a tag as a parser would take it (script text, say): left alone.
            scan.cut = -1;
            break;
        }
        if (afterEqual && (c == '"' || c == '\'')) {
            quote = c;
        } else if (isBlank(c) || c == '/') {
            inName = false;
        } else if (!inName && !afterEqual && (isBlank(in[j - 1]) || in[j - 1] == '/') && c != '='
                   && ++count > kMaxAttributes && scan.cut < 0) {
            scan.cut = j;
        }
        if (c == '=')
            afterEqual = true;
        else if (!isBlank(c))
            afterEqual = false;
    }
    scan.end = j;
    return scan;
}

void capAttributes(QByteArray &page)
{
    const qsizetype size = page.size();
    const char *in = page.constData();
    char *out = nullptr; // once a tag has been cut, the rest of the page is moved down
    qsizetype written = 0;
    const auto keep = [&](qsizetype from, qsizetype to) {
        if (out)
            std::memmove(out + written, in + from, size_t(to - from));
        written += to - from;
    };
    qsizetype i = 0;
    while (i < size) {
        const void *lt = std::memchr(in + i, '<', size_t(size - i));
        const qsizetype at = lt ? static_cast<const char *>(lt) - in : size;
        if (at + 1 >= size || !isAsciiLetter(in[at + 1])) {
            const qsizetype end = std::min(size, at + 1);
            keep(i, end);
            i = end;
            continue;
        }
        const TagScan tag = scanTag(in, at, size);
        if (tag.cut >= 0 && !out)
            out = page.data(); // the page's own buffer: what is written never passes what is read
        keep(i, tag.cut >= 0 ? tag.cut : tag.end);
        // Past a cut, the dropped attributes; the ">" (if any) goes with what follows.
        i = tag.end;
    }
    if (out)
        page.truncate(written);
}

} // namespace

std::string_view nameOf(const xmlNode *element)
{
    return element->name ? std::string_view(reinterpret_cast<const char *>(element->name))
                         : std::string_view();
}

std::string_view attributeOf(const xmlNode *element, const char *name)
{
    for (const xmlAttr *a = element->properties; a; a = a->next) {
        if (a->name && std::strcmp(reinterpret_cast<const char *>(a->name), name) == 0) {
            const xmlNode *value = a->children;
            if (value && value->type == XML_TEXT_NODE && value->content)
                return reinterpret_cast<const char *>(value->content);
            return {};
        }
    }
    return {};
}

Box boxOf(const xmlNode *element)
{
    const std::string_view name = nameOf(element);
    const auto it = std::lower_bound(
        kBoxes.begin(), kBoxes.end(), name, [](const auto &entry, std::string_view n) {
            return entry.first < n;
        });
    return it != kBoxes.end() && it->first == name ? it->second : Box::Inline;
}

bool isSeen(const xmlNode *element)
{
    if (boxOf(element) == Box::Unseen)
        return false;
    for (const xmlAttr *a = element->properties; a; a = a->next) {
        const std::string_view attribute(reinterpret_cast<const char *>(a->name));
        if (attribute == "hidden")
            return false;
        if (attribute == "style" && styleHides(attributeOf(element, "style")))
            return false;
    }
    return !(nameOf(element) == "input" && equalsNoCase(attributeOf(element, "type"), "hidden"));
}

HtmlDocument::HtmlDocument(const QString &html)
{
    // libxml2 sets up its globals once, before any thread parses.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    QByteArray utf8 = html.toUtf8();
    capAttributes(utf8);
    // The text is UTF-8 already, whatever a <meta> says. HUGE lifts the nesting bound of 256,
    // past which the parser would drop the rest of the page; the parser keeps its open elements
    // in a list of its own, so deep nesting costs no stack.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                        | HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC
                        | XML_PARSE_HUGE;
    m_doc.reset(htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options));
}

xmlNode *HtmlDocument::root() const
{
    return m_doc ? xmlDocGetRootElement(m_doc.get()) : nullptr;
}

xmlNode *HtmlDocument::first(std::string_view name) const
{
    xmlNode *found = nullptr;
    if (xmlNode *top = root()) {
        walk(
            top,
            [&](xmlNode *n) {
                if (!found && n->type == XML_ELEMENT_NODE && nameOf(n) == name)
                    found = n;
                return !found;
            },
            [](xmlNode *) {});
    }
    return found;
}

xmlNode *HtmlDocument::body() const
{
    xmlNode *b = first("body");
    if (!b)
        return root();
    // libxml2 knows the elements of HTML 4 only: an HTML5 element (article, main, section, ...)
    // that comes after the title on a page that leaves its <body> tag out is put into the head,
    // and the page's text with it. The whole document is the body then; the head's own
    // elements show nothing.
    if (const xmlNode *h = first("head")) {
        for (const xmlNode *n = h->children; n; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && !isHeadElement(nameOf(n)))
                return root();
        }
    }
    return b;
}

void walk(xmlNode *root,
          const std::function<bool(xmlNode *)> &enter,
          const std::function<void(xmlNode *)> &leave)
{
    xmlNode *n = root;
    while (n) {
        const bool inside = enter(n);
        if (inside && n->children) {
            n = n->children;
            continue;
        }
        if (inside)
            leave(n);
        while (n != root && !n->next) {
            n = n->parent;
            leave(n);
        }
        if (n == root)
            return;
        n = n->next;
    }
}

qsizetype visibleLength(const char *utf8)
{
    qsizetype count = 0;
    for (const char *p = utf8; p && *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c & 0xC0) != 0x80 && !isBlank(char(c)))
            ++count;
    }
    return count;
}

} // namespace PageText
