// A small writer of HTML pages for the import's tests, fuzz seeds and
// benchmark: each call appends one element, so a fixture reads as the page
// it makes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace npoveq::richtext::objects::html::testing {

class HtmlWriter {
 public:
  // Every other writer call appends through here. Text is written as given, not escaped, so
  // callers can put markup or entities in it.
  HtmlWriter& Raw(const std::u16string& text) {
    page_ += text;
    return *this;
  }
  HtmlWriter& Title(const std::u16string& text) { return Raw(u"<title>" + text + u"</title>\n"); }
  // The level becomes one character after '0', so only 0 to 9 give a digit. Example: level 2
  // writes "<h2>text</h2>".
  HtmlWriter& Heading(int level, const std::u16string& text) {
    std::u16string tag = u"h" + std::u16string(1, static_cast<char16_t>(u'0' + level));
    return Raw(u"<" + tag + u">" + text + u"</" + tag + u">\n");
  }
  // The align value is written without quotes, and empty text still gives "<p></p>".
  HtmlWriter& Paragraph(const std::u16string& text, const std::u16string& align = {}) {
    return Raw((align.empty() ? u"<p>" : u"<p align=" + align + u">") + text + u"</p>\n");
  }
  // Items get no closing li tag; the list's end tag closes them.
  HtmlWriter& List(const std::vector<std::u16string>& items, bool ordered = false) {
    Raw(ordered ? u"<ol>\n" : u"<ul>\n");
    for (const std::u16string& item : items) Raw(u"<li>" + item + u"\n");
    return Raw(ordered ? u"</ol>\n" : u"</ul>\n");
  }
  // An empty href or name leaves that attribute out.
  HtmlWriter& Link(const std::u16string& href, const std::u16string& name, const std::u16string& text) {
    std::u16string tag = u"<a";
    if (!href.empty()) tag += u" href=\"" + href + u"\"";
    if (!name.empty()) tag += u" name=\"" + name + u"\"";
    return Raw(tag + u">" + text + u"</a>");
  }
  // A zero width or height leaves that attribute out. Example: ("p.png", "", 64, 48) writes <img
  // src="p.png" width=64 height=48>.
  HtmlWriter& Image(const std::u16string& src, const std::u16string& align = {}, int width = 0,
                    int height = 0) {
    std::u16string tag = u"<img src=\"" + src + u"\"";
    if (!align.empty()) tag += u" align=" + align;
    if (width != 0) tag += u" width=" + Number(width);
    if (height != 0) tag += u" height=" + Number(height);
    return Raw(tag + u">");
  }
  /// A table of rows of cells; a cell that begins with "<table" is written
  /// as it is, so tables nest.
  HtmlWriter& Table(const std::vector<std::vector<std::u16string>>& rows, int border = 1,
                    bool header = false) {
    Raw(u"<table border=" + Number(border) + u">\n");
    for (size_t r = 0; r < rows.size(); ++r) {
      Raw(u"<tr>");
      for (const std::u16string& cell : rows[r]) {
        // Only the first row uses th, and only when header is set.
        const char16_t* tag = header && r == 0 ? u"th" : u"td";
        Raw(u"<" + std::u16string(tag) + u">" + cell + u"</" + tag + u">");
      }
      Raw(u"</tr>\n");
    }
    return Raw(u"</table>\n");
  }
  // The text of a bordered table, to put into a cell of another table.
  static std::u16string TableText(const std::vector<std::vector<std::u16string>>& rows) {
    HtmlWriter inner;
    inner.Table(rows);
    return inner.Page();
  }

  std::u16string Page() const { return page_; }
  size_t Size() const { return page_.size(); }
  /// The page as bytes: 8-bit when every character fits, else UTF-16LE
  /// after the byte-order mark FF FE.
  std::string Bytes() const {
    bool wide = false;
    // One character above 0xFF makes the whole page wide.
    for (char16_t c : page_) wide = wide || c > 0xFF;
    std::string out;
    if (wide) out = "\xFF\xFE";
    for (char16_t c : page_) {
      // Low byte first, then the high byte when wide. Example: 0x416 gives the bytes 16 04.
      out += static_cast<char>(c & 0xFF);
      if (wide) out += static_cast<char>(c >> 8);
    }
    return out;
  }

  static std::u16string Number(int value) {
    // Decimal ASCII digits widened to UTF-16; a negative value keeps its '-'.
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
  }

 private:
  std::u16string page_;
};

/// The pages the tests and the fuzz seeds share, by name.
inline std::vector<std::pair<std::string, std::u16string>> HtmlFixturePages() {
  // Each entry pairs a file name with the page's text.
  std::vector<std::pair<std::string, std::u16string>> pages;
  {
    HtmlWriter w;
    w.Raw(u"<!DOCTYPE html>\n<html><head>")
        .Title(u"Sample &amp; page")
        .Raw(u"</head><body bgcolor=\"#FFFFEE\" text=navy link=red>\n")
        .Heading(1, u"Heading one")
        .Paragraph(u"Some <b>bold</b>, <i>italic</i> and <u>underlined</u> text &eacute;t&eacute; &#65;.")
        .List({u"first", u"second", u"third"})
        .Paragraph(u"")
        .Link(u"http://example.test/a%20b", u"", u"a link")
        .Raw(u" and ")
        .Link(u"", u"anchor", u"a target")
        .Raw(u"<br>")
        .Image(u"picture.png", u"", 64, 48)
        .Heading(2, u"A table")
        .Table({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}})
        .Raw(u"</body></html>\n");
    pages.emplace_back("page.html", w.Page());
  }
  {
    HtmlWriter w;
    // An outer table with a border of 2 and a header row, whose second cell holds a whole inner
    // table.
    w.Table({{u"outer", HtmlWriter::TableText({{u"x", u"y"}, {u"z"}})}, {u"left", u"right"}}, 2, true);
    pages.emplace_back("nested-table.html", w.Page());
  }
  {
    HtmlWriter w;
    // Spaces kept in pre, a missing face first in a font list, script text holding tags, a
    // comment, and entities the importer cannot resolve.
    w.Raw(u"<pre>  keep   these\r\n spaces</pre><listing><b>not bold</b></listing>")
        .Raw(u"<font face=\"NoSuchFace, Courier\" size=+2 color=teal>font</font>")
        .Raw(u"<basefont size=-5><big>big</big><small>small</small>x<sub>2</sub>y<sup>3</sup>")
        .Raw(u"<script>if (a<b) document.write('<td>');</script><!-- <b> --><blockquote>quote</blockquote>")
        .Raw(u"<dl><dt>term<dd>definition</dl><center>mid</center><hr size=3 noshade>")
        .List({u"one", u"two"}, true)
        .Raw(u"<applet></applet><form><input></form><frame>&bogus; & &#99999;");
    pages.emplace_back("formatting.html", w.Page());
  }
  {
    HtmlWriter w;
    // The last img has no src, and the table cell holds an image aligned right.
    w.Image(u"left.jpg", u"left", 30, 20).Image(u"mid.gif", u"middle").Raw(u"<img>");
    w.Table({{u"<img src=a.png align=right>", u"cell"}});
    pages.emplace_back("pictures.html", w.Page());
  }
  {
    HtmlWriter w;
    // Holds characters above 0xFF, so Bytes writes this page wide.
    w.Heading(3, u"\u0416\u0443\u0440\u043d\u0430\u043b caf\u00e9").Paragraph(u"\u4e2d\u6587 &lt;&gt;");
    pages.emplace_back("unicode.html", w.Page());
  }
  return pages;
}

}  // namespace npoveq::richtext::objects::html::testing
