// SPDX-License-Identifier: MIT
#pragma once

// A page parsed into a tree by libxml2's HTML parser, and what the text modes need to know of
// its elements: what kind of box each one is, whether a reader sees it, and a walk over a subtree
// that never recurses (pages can nest elements a hundred thousand deep).
#include <QString>

#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace PageText {

// How an element takes part in the text.
enum class Box {
    Inline, // runs on with the text around it
    Block,  // a line of its own
    Break,  // br: ends the line, even an empty one
    Cell,   // td, th: a blank between neighbours on the same line
    Pre,    // a block whose white space is kept
    Ruby,   // written as ｜base《reading》
    Unseen, // script, style, head, template, ...: nothing of it is text
};

Box boxOf(const xmlNode *element);

// False for what a reader never sees: the unseen boxes, hidden form fields, elements with the
// hidden attribute or an inline display:none / visibility:hidden.
bool isSeen(const xmlNode *element);

std::string_view nameOf(const xmlNode *element);
// The attribute's value, or an empty view.
std::string_view attributeOf(const xmlNode *element, const char *name);

class HtmlDocument
{
public:
    explicit HtmlDocument(const QString &html);
    xmlNode *root() const;
    // The body, or the root when the page has none.
    xmlNode *body() const;
    // The first element of that name anywhere, or null.
    xmlNode *first(std::string_view name) const;

private:
    struct Free
    {
        void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
    };
    std::unique_ptr<xmlDoc, Free> m_doc;
};

// Walks the subtree of root in document order without recursing: enter(node) is called on the way
// down and returns whether to go into the node's children; leave(node) on the way up, for every
// node whose children were entered (nodes without children included).
void walk(xmlNode *root,
          const std::function<bool(xmlNode *)> &enter,
          const std::function<void(xmlNode *)> &leave);

// The number of characters of UTF-8 text that are not white space.
qsizetype visibleLength(const char *utf8);

} // namespace PageText
