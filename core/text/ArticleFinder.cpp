// SPDX-License-Identifier: MIT
#include "text/ArticleFinder.h"

#include "text/TextLines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace PageText {

namespace {

using namespace std::string_view_literals;

// Words of class and id names that say what an element holds: readers' common signals, not
// any site's names.
constexpr std::array kUnlikely{
    "-ad-"sv,         "banner"sv,   "breadcrumb"sv, "combx"sv,      "comment"sv,    "community"sv,
    "consent"sv,      "cookie"sv,   "disqus"sv,     "extra"sv,      "footer"sv,     "gdpr"sv,
    "header"sv,       "legends"sv,  "menu"sv,       "navbar"sv,     "newsletter"sv, "pager"sv,
    "pagination"sv,   "popup"sv,    "related"sv,    "remark"sv,     "replies"sv,    "rss"sv,
    "share"sv,        "shoutbox"sv, "sidebar"sv,    "skyscraper"sv, "social"sv,     "sponsor"sv,
    "supplemental"sv, "agegate"sv,  "subscribe"sv,  "recommend"sv,
};
constexpr std::array kMaybe{
    "and"sv, "article"sv, "body"sv, "column"sv, "content"sv, "main"sv, "shadow"sv};
constexpr std::array kPositive{"article"sv,
                               "body"sv,
                               "content"sv,
                               "entry"sv,
                               "hentry"sv,
                               "h-entry"sv,
                               "main"sv,
                               "page"sv,
                               "post"sv,
                               "text"sv,
                               "blog"sv,
                               "story"sv,
                               "novel"sv,
                               "honbun"sv,
                               "chapter"sv};
constexpr std::array kNegative{
    "comment"sv,  "com-"sv,       "contact"sv,    "foot"sv,       "masthead"sv,  "meta"sv,
    "outbrain"sv, "promo"sv,      "related"sv,    "scroll"sv,     "share"sv,     "shoutbox"sv,
    "sidebar"sv,  "skyscraper"sv, "sponsor"sv,    "shopping"sv,   "tags"sv,      "tool"sv,
    "widget"sv,   "nav"sv,        "menu"sv,       "breadcrumb"sv, "banner"sv,    "social"sv,
    "cookie"sv,   "consent"sv,    "newsletter"sv, "subscribe"sv,  "recommend"sv, "popup"sv,
};
// Words of what sits among an article's paragraphs without being part of its text: captions,
// credits, bylines and dates, galleries, print and share bars.
constexpr std::array kFurniture{
    "caption"sv, "credit"sv,  "byline"sv,     "author"sv,    "dateline"sv,  "date"sv,
    "time"sv,    "gallery"sv, "slide"sv,      "carousel"sv,  "media"sv,     "image"sv,
    "photo"sv,   "video"sv,   "print"sv,      "toolbar"sv,   "copyright"sv, "citation"sv,
    "share"sv,   "promo"sv,   "newsletter"sv, "subscribe"sv, "related"sv,   "social"sv,
};
// ARIA roles of what is beside the content.
constexpr std::array kAsideRoles{"navigation"sv,
                                 "complementary"sv,
                                 "contentinfo"sv,
                                 "banner"sv,
                                 "dialog"sv,
                                 "alertdialog"sv,
                                 "menu"sv,
                                 "menubar"sv,
                                 "search"sv};

template<std::size_t N>
bool hasAny(const std::string &names, const std::array<std::string_view, N> &words)
{
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
        return names.find(w) != std::string::npos;
    });
}

std::string classAndId(const xmlNode *element)
{
    std::string names(attributeOf(element, "class"));
    names += ' ';
    names += attributeOf(element, "id");
    for (char &c : names)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return names;
}

// An advertisement's box: "ad", "ads" or "advert..." as a word of its class or id names, which
// the words above cannot match in part without matching "head", "load" or "shadow".
bool isAdvert(const std::string &names)
{
    std::size_t at = 0;
    while (at < names.size()) {
        std::size_t end = at;
        while (end < names.size()
               && ((names[end] >= 'a' && names[end] <= 'z')
                   || (names[end] >= '0' && names[end] <= '9')))
            ++end;
        const std::string_view word = std::string_view(names).substr(at, end - at);
        if (word == "ad" || word == "ads" || word.starts_with("advert"))
            return true;
        at = end + 1;
    }
    return false;
}

int classWeight(const xmlNode *element)
{
    const std::string names = classAndId(element);
    return (hasAny(names, kPositive) ? 25 : 0) - (hasAny(names, kNegative) ? 25 : 0);
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isUnlikely(const xmlNode *element)
{
    const std::string_view name = nameOf(element);
    if (isOneOf(name, {"nav", "aside", "footer", "button", "dialog"}))
        return true;
    const std::string_view role = attributeOf(element, "role");
    if (std::find(kAsideRoles.begin(), kAsideRoles.end(), role) != kAsideRoles.end())
        return true;
    if (isOneOf(name, {"html", "body", "article", "main"}))
        return false;
    const std::string names = classAndId(element);
    return hasAny(names, kUnlikely) && !hasAny(names, kMaybe);
}

int baseScore(std::string_view name)
{
    if (name == "div" || name == "article" || name == "main")
        return 5;
    if (isOneOf(name, {"pre", "td", "blockquote", "section"}))
        return 3;
    if (isOneOf(name, {"address", "ol", "ul", "dl", "dd", "dt", "li", "form"}))
        return -3;
    if (isOneOf(name, {"h1", "h2", "h3", "h4", "h5", "h6", "th"}))
        return -5;
    return 0;
}

// Commas of any script: a sentence of clauses is prose, not a list of links. Counted in the
// UTF-8 text itself: 、 and 。 are E3 80 81 and E3 80 82, ， is EF BC 8C.
int commasIn(std::string_view utf8)
{
    int n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == ',') {
            ++n;
        } else if (i + 2 < utf8.size()) {
            const std::string_view three = utf8.substr(i, 3);
            n += three == "\xE3\x80\x81"sv || three == "\xE3\x80\x82"sv
                 || three == "\xEF\xBC\x8C"sv;
        }
    }
    return n;
}

bool isParagraphName(std::string_view name)
{
    return isOneOf(name,
                   {"p",
                    "pre",
                    "td",
                    "th",
                    "li",
                    "dd",
                    "dt",
                    "blockquote",
                    "h2",
                    "h3",
                    "h4",
                    "h5",
                    "h6",
                    "figcaption",
                    "address"});
}

} // namespace

ArticleFinder::ArticleFinder(const HtmlDocument &document)
    : m_document(document)
{
    measure(true);
    score();
    // A page whose every block looked like furniture: measure it again, taking everything.
    const int top = best();
    if (top < 0 || m_measures[top].text < 200) {
        measure(false);
        score();
    }
}

void ArticleFinder::measure(bool dropUnlikely)
{
    m_nodes.clear();
    m_measures.clear();
    xmlNode *body = m_document.body();
    if (!body)
        return;
    std::vector<int> blocks; // the blocks that hold the current node, innermost last
    std::vector<int> open;   // the elements that hold the current node
    int links = 0;
    walk(
        body,
        [&](xmlNode *n) {
            if (n->type == XML_TEXT_NODE && !open.empty()) {
                const char *text = reinterpret_cast<const char *>(n->content);
                const qsizetype length = visibleLength(text);
                Measure &holder = m_measures[open.back()];
                holder.text += length;
                holder.links += links > 0 ? length : 0;
                Measure &block = m_measures[blocks.empty() ? open.front() : blocks.back()];
                block.own += length;
                block.ownLinks += links > 0 ? length : 0;
                block.commas += commasIn(text ? std::string_view(text) : std::string_view());
                return false;
            }
            if (n->type != XML_ELEMENT_NODE || !isSeen(n))
                return false;
            const int index = int(m_nodes.size());
            m_nodes.push_back(n);
            m_measures.push_back({});
            Measure &m = m_measures.back();
            m.parent = open.empty() ? -1 : open.back();
            m.end = index;
            if (dropUnlikely && isUnlikely(n)) {
                m.dropped = true;
                return false;
            }
            open.push_back(index);
            if (boxOf(n) != Box::Inline)
                blocks.push_back(index);
            links += nameOf(n) == "a";
            return true;
        },
        [&](xmlNode *n) {
            if (n->type != XML_ELEMENT_NODE)
                return;
            if (!blocks.empty() && blocks.back() == open.back())
                blocks.pop_back();
            m_measures[open.back()].end = int(m_nodes.size()) - 1;
            open.pop_back();
            links -= nameOf(n) == "a";
        });
    // Each element knows its measure; the parse leaves this field to the program.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        m_nodes[i]->_private = &m_measures[i];
    // Children come after their parents: add each one's measures into its parent's.
    for (int i = int(m_measures.size()) - 1; i > 0; --i) {
        const Measure &m = m_measures[i];
        if (m.parent >= 0 && !m.dropped) {
            m_measures[m.parent].text += m.text;
            m_measures[m.parent].links += m.links;
        }
    }
}

double ArticleFinder::linkDensity(const Measure &m) const
{
    return m.text > 0 ? double(m.links) / double(m.text) : 0.0;
}

void ArticleFinder::score()
{
    auto give = [this](int index, double points) {
        Measure &m = m_measures[index];
        if (!m.scored) {
            m.scored = true;
            m.score = baseScore(nameOf(m_nodes[index])) + classWeight(m_nodes[index]);
        }
        m.score += points;
    };
    for (int i = 0; i < int(m_measures.size()); ++i) {
        const Measure &m = m_measures[i];
        if (m.dropped || m.own < 25 || m.ownLinks * 2 > m.own)
            continue;
        const double points = 1.0 + m.commas + std::min<double>(double(m.own) / 100.0, 3.0);
        // A paragraph scores for what holds it; a holder with text of its own (lines parted by
        // br, say) for itself too.
        int level = isParagraphName(nameOf(m_nodes[i])) ? 1 : 0;
        for (int at = level == 1 ? m.parent : i; at >= 0 && level <= 5;
             at = m_measures[at].parent) {
            give(at, level <= 1 ? points : level == 2 ? points / 2 : points / (level * 3));
            ++level;
        }
    }
    for (Measure &m : m_measures) {
        if (m.scored)
            m.score *= 1.0 - linkDensity(m);
    }
}

int ArticleFinder::best() const
{
    int top = -1;
    for (int i = 0; i < int(m_measures.size()); ++i) {
        if (m_measures[i].scored && (top < 0 || m_measures[i].score > m_measures[top].score))
            top = i;
    }
    return top;
}

const ArticleFinder::Measure *ArticleFinder::measureOf(const xmlNode *node) const
{
    // Elements outside the measured body (or measured in an earlier round) point elsewhere.
    const auto *m = static_cast<const Measure *>(node->_private);
    if (m_measures.empty() || m < m_measures.data() || m >= m_measures.data() + m_measures.size())
        return nullptr;
    return m_nodes[std::size_t(m - m_measures.data())] == node ? m : nullptr;
}

void ArticleFinder::prune(int root, int top, qsizetype whole)
{
    // The best element is the article whatever it looks like; a piece or a sibling written with
    // it is weighed as its own elements are.
    for (int i = root == top ? root + 1 : root; i <= m_measures[root].end; ++i) {
        Measure &m = m_measures[i];
        const xmlNode *n = m_nodes[i];
        const std::string_view name = nameOf(n);
        if (m.dropped || name == "a")
            continue;
        const bool small = m.text * 2 < whole;
        const bool snippet = m.text < 300 && m.text * 4 < whole;
        if (isOneOf(name,
                    {"form",
                     "fieldset",
                     "select",
                     "textarea",
                     "input",
                     "nav",
                     "aside",
                     "footer",
                     "figure",
                     "figcaption"})
            || (snippet && (hasAny(classAndId(n), kFurniture) || isAdvert(classAndId(n))))
            || (snippet && boxOf(n) != Box::Inline && linkDensity(m) > 0.8)) {
            m.pruned = true;
            continue;
        }
        if (boxOf(n) == Box::Inline || (isParagraphName(name) && name != "li"))
            continue;
        if ((small && classWeight(n) < 0) || (small && linkDensity(m) > 0.5))
            m.pruned = true;
    }
}

bool ArticleFinder::isKept(int index, int top) const
{
    if (index == top)
        return true;
    const Measure &m = m_measures[index];
    if (m.dropped || m.pruned)
        return false;
    const double threshold = std::max(10.0, m_measures[top].score * 0.2);
    if (m.scored && m.score >= threshold)
        return true;
    return nameOf(m_nodes[index]) == "p" && m.text > 80 && linkDensity(m) < 0.25;
}

int ArticleFinder::namedHeading(xmlNode *heading,
                                const std::function<bool(const QString &)> &namesThePage,
                                QString *line) const
{
    const QString text = lineOf(heading);
    if (text.isEmpty() || !namesThePage(text))
        return -1;
    *line = text;
    const Measure *m = measureOf(heading);
    return m ? int(m - m_measures.data()) : -1;
}

QString ArticleFinder::headline(int top, int *heading) const
{
    *heading = -1;
    const xmlNode *title = m_document.first("title");
    xmlChar *raw = title ? xmlNodeGetContent(title) : nullptr;
    const QString titleText = QString::fromUtf8(reinterpret_cast<const char *>(raw)).simplified();
    xmlFree(raw);
    // The page's h1 that the title names, else the first h1 inside the article, else an h2 or
    // h3 before the article that the title names (a blog's entry heading above its body) or,
    // failing that, the last h1 before the article; else the title itself.
    QString inside, before, named, namedLower;
    bool reachedTop = false;
    int namedAt = -1, insideAt = -1, namedLowerAt = -1;
    const auto namesThePage = [&titleText](const QString &line) {
        return (line.size() >= 8 || line == titleText) && titleText.contains(line);
    };
    walk(
        m_document.body(),
        [&](xmlNode *n) {
            if (n->type != XML_ELEMENT_NODE || !isSeen(n))
                return false;
            reachedTop = reachedTop || (top >= 0 && n == m_nodes[top]);
            const std::string_view name = nameOf(n);
            if (name == "h2" || name == "h3") {
                if (namedLower.isEmpty() && !reachedTop)
                    namedLowerAt = namedHeading(n, namesThePage, &namedLower);
                return false;
            }
            if (name != "h1")
                return true;
            const QString line = lineOf(n);
            if (line.isEmpty())
                return false;
            const Measure *m = measureOf(n);
            const int index = m ? int(m - m_measures.data()) : -1;
            if (named.isEmpty() && namesThePage(line)) {
                named = line;
                namedAt = index;
            }
            bool inArticle = false;
            for (const xmlNode *a = n; a && !inArticle; a = a->parent)
                inArticle = top >= 0 && a == m_nodes[top];
            if (inArticle && inside.isEmpty()) {
                inside = line;
                insideAt = index;
            }
            if (!inArticle && !reachedTop)
                before = line;
            return false;
        },
        [](xmlNode *) {});
    if (!named.isEmpty()) {
        *heading = namedAt;
        return named;
    }
    if (!inside.isEmpty()) {
        *heading = insideAt;
        return inside;
    }
    if (!namedLower.isEmpty()) {
        *heading = namedLowerAt;
        return namedLower;
    }
    return before.isEmpty() ? titleText : before;
}

std::vector<int> ArticleFinder::parts(int top) const
{
    // An article that figures and ads cut into pieces keeps one class name for every piece.
    std::vector<int> found{top};
    const std::string_view name = attributeOf(m_nodes[top], "class");
    if (name.empty())
        return found;
    for (int i = 0; i < int(m_measures.size()); ++i) {
        const Measure &m = m_measures[i];
        if (i != top && m.scored && !m.dropped && m.score >= m_measures[top].score * 0.1
            && attributeOf(m_nodes[i], "class") == name && (i < top || i > m_measures[top].end)
            && (i > top || m.end < top)) {
            found.push_back(i);
        }
    }
    std::sort(found.begin(), found.end());
    // A piece inside another is written with it.
    std::vector<int> outer;
    for (int i : found) {
        if (outer.empty() || i > m_measures[outer.back()].end)
            outer.push_back(i);
    }
    return outer;
}

bool ArticleFinder::isBefore(int index, int heading) const
{
    return heading >= 0 && (index == heading || m_measures[index].end < heading);
}

QString ArticleFinder::text()
{
    if (m_nodes.empty())
        return {};
    const int top = std::max(best(), 0);
    int heading = -1;
    const QString head = headline(top, &heading);
    // What comes before the headline inside the article (a kicker, breadcrumbs) is not part of
    // it, and the headline itself is written first.
    const int region = m_measures[top].parent >= 0 ? m_measures[top].parent : top;
    if (heading >= 0 && (heading < region || heading > m_measures[top].end))
        heading = -1;
    TextLines lines([this, heading](const xmlNode *n) {
        const Measure *m = measureOf(n);
        return m && (m->dropped || m->pruned || isBefore(int(m - m_measures.data()), heading));
    });
    // The article's pieces and the siblings that score with its best one, each once, in
    // document order.
    std::vector<int> roots = parts(top);
    if (m_measures[top].parent >= 0) {
        for (xmlNode *sibling = m_nodes[top]->parent->children; sibling; sibling = sibling->next) {
            const Measure *m = sibling->type == XML_ELEMENT_NODE ? measureOf(sibling) : nullptr;
            if (m && isKept(int(m - m_measures.data()), top))
                roots.push_back(int(m - m_measures.data()));
        }
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    // Furniture is small beside the whole article, all its pieces together.
    qsizetype whole = 0;
    for (int root : roots)
        whole += m_measures[root].text;
    for (int root : roots)
        prune(root, top, whole);
    int written = -1; // the last element written so far
    for (int root : roots) {
        if (root <= written || (root != top && m_measures[root].pruned))
            continue;
        lines.add(m_nodes[root]);
        lines.endLine();
        written = m_measures[root].end;
    }
    QString body = lines.text();
    if (head.isEmpty() || body.startsWith(head))
        return body;
    return body.isEmpty() ? head : head + QLatin1String("\r\n") + body;
}

} // namespace PageText
