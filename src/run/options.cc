#include "run/options.h"

#include <string>
#include <string_view>

namespace quillbox {
namespace {

// A flag that takes no value: the field it sets.
struct Flag {
  std::string_view name;
  bool Options::*field;
};
constexpr Flag kFlags[] = {
    {"--quiet", &Options::quiet},     {"--help", &Options::help},
    {"--version", &Options::version}, {"--rotated", &Options::rotated},
    {"--verbose", &Options::verbose}, {"--follow", &Options::follow},
};

// An option that takes a value: the field it sets.
struct Valued {
  std::string_view name;
  std::optional<std::string> Options::*field;
};
constexpr Valued kValued[] = {
    {"--since", &Options::since},       {"--until", &Options::until},
    {"--listing", &Options::listing},   {"--title", &Options::title},
    {"--interval", &Options::interval}, {"--state", &Options::state},
};

// An option that takes a value each time it is given: the list it adds to.
struct Repeated {
  std::string_view name;
  std::vector<std::string> Options::*field;
};
constexpr Repeated kRepeated[] = {
    {"--write", &Options::writes},
};

}  // namespace

std::vector<std::string_view> LongOptionNames() {
  std::vector<std::string_view> names;
  for (const Flag& f : kFlags) names.push_back(f.name);
  for (const Valued& v : kValued) names.push_back(v.name);
  for (const Repeated& r : kRepeated) names.push_back(r.name);
  return names;
}

bool IsLongOption(std::string_view word) {
  std::string_view name = word.substr(0, word.find('='));
  for (std::string_view known : LongOptionNames())
    if (known == name) return true;
  return false;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "-q") {
      parsed.options.quiet = true;
      continue;
    }
    if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
      // A short option other than -q, or a long one typed with one dash.
      std::string hint;
      std::string_view name = word.substr(0, word.find('='));
      // Put together a piece at a time: g++ 12 at -O3 takes "-" + a string
      // for a memcpy that overlaps (-Wrestrict), a false alarm.
      std::string dashed = "-";
      dashed += name;
      if (IsLongOption(dashed)) {
        hint = " (did you mean '-";
        hint += word;
        hint += "'?)";
      }
      parsed.error = "quillbox: unknown option '" + std::string(word) + "'" +
                     hint + "; see 'quillbox --help'";
      return parsed;
    }
    if (!word.starts_with("--")) break;  // a switch, a name: the rest
    std::string_view name = word.substr(0, word.find('='));
    bool valued = name.size() < word.size();
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags)
      if (f.name == name) flag = &f;
    const Valued* takes = nullptr;
    for (const Valued& v : kValued)
      if (v.name == name) takes = &v;
    const Repeated* adds = nullptr;
    for (const Repeated& r : kRepeated)
      if (r.name == name) adds = &r;
    if (takes != nullptr || adds != nullptr) {
      // --name=value, or --name and the value as the next word.
      if (!valued && i + 1 >= args.size()) {
        parsed.error = "quillbox: option '" + std::string(name) +
                       "' needs a value; see 'quillbox --help'";
        return parsed;
      }
      std::string value =
          valued ? std::string(word.substr(name.size() + 1)) : args[++i];
      if (takes != nullptr)
        parsed.options.*(takes->field) = std::move(value);
      else
        (parsed.options.*(adds->field)).push_back(std::move(value));
      continue;
    }
    if (flag == nullptr) {
      parsed.error = "quillbox: unknown option '" + std::string(name) +
                     "'; see 'quillbox --help'";
      return parsed;
    }
    if (valued) {
      parsed.error = "quillbox: option '" + std::string(name) +
                     "' takes no value; see 'quillbox --help'";
      return parsed;
    }
    parsed.options.*(flag->field) = true;
  }
  parsed.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

}  // namespace quillbox
