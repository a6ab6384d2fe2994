// The Boolean line matcher: a search text split into terms, and a line
// tested against them.
#include "engine/search.h"

#include <algorithm>
#include <string>

namespace engine {

SearchTerms SplitSearch(std::string_view search) {
    search = search.substr(0, std::min(search.size(), search.find('\0')));
    SearchTerms t;
    char separator;
    if (search.find('&') != std::string_view::npos) {
        t.mode = SearchTerms::Mode::kAll;
        separator = '&';
    } else if (search.find('|') != std::string_view::npos) {
        t.mode = SearchTerms::Mode::kAny;
        separator = '|';
    } else {
        t.terms[0] = search;
        t.count = 1;
        return t;
    }
    size_t at = 0;
    while (t.count < kMaxTerms) {
        at = search.find_first_not_of(separator, at);
        if (at == std::string_view::npos) break;
        size_t end = search.find(separator, at);
        if (end == std::string_view::npos) end = search.size();
        t.terms[t.count++] = search.substr(at, end - at);
        at = end;
    }
    return t;
}

bool TermsMatch(const SearchTerms& t, std::string_view line) {
    auto occurs = [line](std::string_view term) {
        return line.find(term) != std::string_view::npos;
    };
    switch (t.mode) {
        case SearchTerms::Mode::kPlain:
            return occurs(t.terms[0]);
        case SearchTerms::Mode::kAll:
            if (t.count == 0) return false;
            for (int i = 0; i < t.count; ++i)
                if (!occurs(t.terms[i])) return false;
            return true;
        case SearchTerms::Mode::kAny:
            for (int i = 0; i < t.count; ++i)
                if (occurs(t.terms[i])) return true;
            return false;
    }
    return false;
}

SearchText::SearchText(std::string_view typed) : text_(typed) {
    for (char& c : text_) c = FoldLetter(c);
    terms_ = SplitSearch(text_);
}

SearchText& SearchText::operator=(const SearchText& other) {
    if (this != &other) {
        text_ = other.text_;
        terms_ = SplitSearch(text_);
    }
    return *this;
}

bool SearchText::mixed() const {
    return text_.find('&') != std::string::npos && text_.find('|') != std::string::npos;
}

bool StringSearch(const SearchText& search, std::string_view line) {
    line = line.substr(0, std::min(line.size(), line.find('\0')));
    // A buffer line is at most 81 characters: folded on the stack.
    char folded[128];
    if (line.size() <= sizeof folded) {
        std::transform(line.begin(), line.end(), folded, FoldLetter);
        return TermsMatch(search.terms(), std::string_view(folded, line.size()));
    }
    std::string long_line(line);
    for (char& c : long_line) c = FoldLetter(c);
    return TermsMatch(search.terms(), long_line);
}

}  // namespace engine
