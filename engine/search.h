// The Boolean search text split into its terms, shared by the line matcher
// and the viewer's quick scan of whole documents.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

constexpr int kMaxTerms = 9;
constexpr int kSearchChars = 77;  // what the caller can type

struct SearchTerms {
    enum class Mode { kPlain, kAll, kAny };
    Mode mode = Mode::kPlain;
    // Views into the search text; blanks belong to the terms. Terms longer
    // than the original 49-character slots are kept whole.
    std::array<std::string_view, kMaxTerms> terms{};
    int count = 0;
};

// Splits a search text (up to its first NUL): '&' makes every term
// necessary, otherwise '|' makes any term enough, otherwise the whole text is
// one term. Runs of separators count as one; a tenth term and later ones are
// ignored. A text made only of separators has no term.
SearchTerms SplitSearch(std::string_view search);

// True when a line already folded to capitals satisfies the terms. No term at
// all matches nothing; an empty plain text matches every line.
bool TermsMatch(const SearchTerms& terms, std::string_view folded_line);

// a-z to A-Z, everything else (code page 437 above 127 too) unchanged.
inline char FoldLetter(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The caller's search text as one value, parsed when it is entered: the
// text as typed with a-z folded to capitals (shown in headers and the log),
// and its terms, which every line is then matched against.
class SearchText {
  public:
    SearchText() : SearchText(std::string_view{}) {}
    explicit SearchText(std::string_view typed);
    // The terms are views into the value's own text, so a copy splits its
    // copy of the text again rather than keep views into the original.
    SearchText(const SearchText& other) : SearchText(other.text_) {}
    SearchText& operator=(const SearchText& other);

    const std::string& text() const { return text_; }
    const SearchTerms& terms() const { return terms_; }
    bool empty() const { return text_.empty(); }
    // Both Boolean operators: such a text is refused at entry.
    bool mixed() const;

  private:
    std::string text_;
    SearchTerms terms_;
};

// Whether a line (up to its first NUL, as typed by the document) satisfies
// search, letters compared without regard to case; the line is not changed.
bool StringSearch(const SearchText& search, std::string_view line);

}  // namespace engine
