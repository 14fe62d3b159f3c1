// SPDX-License-Identifier: LGPL-2.1-or-later
// What to say about a command line the parser refused: the word that was not understood where
// a subcommand was expected, and the nearest subcommand ("varek stauts": did you mean status?).
#include <algorithm>
#include <string>
#include <vector>

#include "tool.h"

namespace varek::tool {

namespace {

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two words.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::vector<const CLI::App*> subcommandsOf(const CLI::App* app) {
  return app->get_subcommands([](const CLI::App*) { return true; });
}

const CLI::App* subcommandNamed(const CLI::App* app, const std::string& word) {
  for (const CLI::App* sub : subcommandsOf(app))
    if (sub->check_name(word)) return sub;
  return nullptr;
}

// Whether `word` is an option (of this subcommand or, as they fall through, of one above it)
// whose value is the next word.
bool takesNextWord(const CLI::App* app, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  for (; app != nullptr; app = app->get_parent()) {
    if (const CLI::Option* option = app->get_option_no_throw(word))
      return option->get_expected_min() > 0;
  }
  return false;
}

}  // namespace

std::string unknownSubcommandMessage(const CLI::App& app, const std::vector<std::string>& args) {
  const CLI::App* current = &app;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      if (takesNextWord(current, word)) ++i;
      continue;
    }
    if (const CLI::App* sub = subcommandNamed(current, word)) {
      current = sub;
      continue;
    }
    // A word where a subcommand must come, which names none.
    if (subcommandsOf(current).empty() ||
        !current->get_options([](const CLI::Option* option) { return option->get_positional(); })
             .empty())
      return {};
    std::string nearest;
    size_t best = 3;  // more edits than this is no longer a typo
    for (const CLI::App* sub : subcommandsOf(current)) {
      const size_t distance = editDistance(word, sub->get_name());
      if (distance < best) {
        best = distance;
        nearest = sub->get_name();
      }
    }
    const std::string where = current == &app ? "" : " of '" + current->get_name() + "'";
    return "'" + word + "' is not a subcommand" + where +
           (nearest.empty() ? "" : "; did you mean '" + nearest + "'?");
  }
  return {};
}

}  // namespace varek::tool
