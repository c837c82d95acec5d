/*
 * Works out completions by walking the typed words by hand, as an unfinished line need not parse.
 * The walk over all words but the last records the command, the plug-in path, the effect and
 * whether an option still awaits a value; that state then decides which one kind of candidate is
 * printed. Candidates are not filtered by what has been typed so far. Effect and parameter ids
 * come from loading the pack, and a Failure there just means no candidates.
 */
#include "completion.h"

#include <iostream>

#include "failure.h"
#include "pack.h"

namespace brimbox_cli {

namespace {

// The word must begin with "--", as the caller has checked: substr(2) strips those two characters
// to get the bare long name.
const CLI::Option* find_option(const CLI::App& command, const std::string& word)
{
    for (const CLI::Option* option : command.get_options())
        if (option->nonpositional() && option->check_lname(word.substr(2))) return option;
    return nullptr;
}

// Flags have a type size of 0 and so take no value; null, for an unknown option, counts as taking
// none either.
bool takes_value(const CLI::Option* option) { return option != nullptr && option->get_type_size_max() > 0; }

void print_options(const CLI::App& command)
{
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) std::cout << "--" << name << "\n";
}

// The parameter ids of the effect, as ID= for --set and --frei0r.
void print_parameters(const std::string& plugin, const std::string& effect_name)
{
    const Pack pack = load_pack(plugin);
    const EffectDesc& effect = find_effect(pack, effect_name);
    for (int32_t i = 0; i < effect.param_count; ++i) std::cout << effect.params[i].id << "=\n";
}

} // namespace

int print_completions(const CLI::App& app, const std::vector<std::string>& words)
{
    if (words.empty()) return exit_usage;
    const std::string& current = words.back();
    std::string plugin, effect;
    const CLI::App* command = nullptr;
    const CLI::Option* pending = nullptr; // the option whose value is being typed
    const CLI::Option* repeating = nullptr; // an option that takes several values, as --frei0r does
    int positionals = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string& word = words[i];
        // The word after a value-taking option is its value, whatever it looks like, so this test
        // comes before the one for "--".
        if (pending != nullptr) {
            if (pending->check_lname("plugin")) plugin = word;
            pending = nullptr;
            continue;
        }
        if (word.rfind("--", 0) == 0) {
            const CLI::Option* option = find_option(command != nullptr ? *command : app, word);
            // Options of the program itself may also follow the command, so they are the second
            // place to look.
            if (option == nullptr && command != nullptr) option = find_option(app, word);
            pending = takes_value(option) ? option : nullptr;
            repeating = pending != nullptr && pending->get_allow_extra_args() ? pending : nullptr;
            continue;
        }
        // Further values of a repeating option must not be counted as positionals; only the next
        // "--" word ends the run.
        if (repeating != nullptr) continue;
        if (command == nullptr) {
            // The empty filter makes CLI11 return every declared subcommand, not just those
            // already parsed.
            for (const CLI::App* sub : app.get_subcommands({}))
                if (sub->get_name() == word) command = sub;
            continue;
        }
        if (positionals++ == 0) effect = word;
    }
    try {
        // The cursor stands either right after the option or after some of its values; both ask
        // for the same ids.
        const CLI::Option* asked = pending != nullptr ? pending : repeating;
        if (asked != nullptr && (asked->check_lname("set") || asked->check_lname("frei0r"))) {
            if (!effect.empty()) print_parameters(plugin, effect);
            return exit_ok;
        }
        if (pending != nullptr) return exit_ok; // a file name or a number: the shell's own completion
        if (current.rfind("-", 0) == 0) {
            print_options(command != nullptr ? *command : app);
            return exit_ok;
        }
        if (command == nullptr) {
            for (const CLI::App* sub : app.get_subcommands({})) std::cout << sub->get_name() << "\n";
            return exit_ok;
        }
        // The first positional of every command that has one is the effect.
        const bool wants_effect = !command->get_options([](const CLI::Option* o) { return !o->nonpositional(); }).empty();
        if (wants_effect && positionals == 0) {
            const Pack pack = load_pack(plugin);
            for (const auto& e : pack.effects()) std::cout << e.id << "\n";
        }
    } catch (const Failure&) {
        // No library, no such effect: nothing to offer.
    }
    return exit_ok;
}

} // namespace brimbox_cli
