// tokfen: train, encode, decode and inspect Tokfen models from the shell.
// A thin layer over the core: the same training, the same model files, the
// same ids as the Python module.
#include <charconv>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/command_error.hpp"
#include "cli/commands/commands.hpp"
#include "cli/interrupt.hpp"
#include "tokenizer/concurrency/cancellation.hpp"
#include "tokenizer/error.hpp"
#include "tokenizer/words/word_rule.hpp"

namespace {

// Exit status for a command line that does not parse, returned before a subcommand has run, so a
// script can tell it from a failure of the work itself.
constexpr int usage_error = 2;
constexpr int failure = 1;

// How the command words the core's errors: a training file's by what
// failed, then the file; the others as the core words them.
std::string message_of(const Tokfen::Error& error) {
    // Kinds without a case keep the core's wording, so a new kind needs a change here only if the
    // command should word it differently.
    switch (error.kind()) {
        case Tokfen::ErrorKind::corpus_not_opened:
            return "cannot open the file: " + error.path();
        case Tokfen::ErrorKind::corpus_not_read:
            return "cannot read the file: " + error.path();
        default:
            return error.message();
    }
}

// A whole number from 1 to 2^63 - 1. (CLI::Range words a value that is no
// number as out of range, and takes one past 64 bits as the largest.)
CLI::Validator at_least_one() {
    // CLI11 reads the returned string as the verdict: empty accepts the value, anything else is
    // the error shown.
    return CLI::Validator(
        [](std::string& value) -> std::string {
            std::int64_t number = 0;
            const char* end = value.data() + value.size();
            const auto [stop, error] = std::from_chars(value.data(), end, number);
            // All three tests are needed: 9223372036854775808 sets the error, 12x parses as 12 but
            // stops short of the end, and 0 parses whole yet is below 1.
            if (error != std::errc() || stop != end || number < 1) {
                return "must be a whole number from 1 to " +
                       std::to_string((std::numeric_limits<std::int64_t>::max)()) + ", not " + value;
            }
            return {};
        },
        "INT>=1");
}

int report(const std::string& message) {
    // The message goes in as an argument, not as the format, so a percent sign in a path is
    // printed as it is.
    std::fprintf(stderr, "tokfen: %s\n", message.c_str());
    return failure;
}

// Without a recorded signal both calls fall back to SIGINT, so the status is 130; SIGTERM, 15 on
// POSIX, gives 143.
int report_interrupted() {
    std::fprintf(stderr, "tokfen: interrupted by %s\n", Tokfen::cli::interrupting_signal_name());
    return Tokfen::cli::interrupted_exit_status();
}

// A failure that follows a stop signal is taken for its doing: the same
// Ctrl-C that reached the command may have ended the writer of the FIFO it
// reads, whose input then stops short. Not SIGPIPE and SIGXFSZ: they come
// with a write's own failure, which is reported as such.
bool signalled() {
    const int received = Tokfen::platform::received_stop_signal();
#ifdef _WIN32
    // The Windows C runtime has no SIGPIPE or SIGXFSZ to compare with.
    return received != 0;
#else
    return received != 0 && received != SIGPIPE && received != SIGXFSZ;
#endif
}

}  // namespace

// Declares the whole command line, then parses it, then runs the chosen subcommand. The options
// are bound by reference to the variables declared here, which CLI11 fills during parse(), so
// these have to stay alive and in place until then. The checks CLI11 makes itself and the two made
// by hand after parse() end in the same usage message, while errors of the work are worded by the
// handlers at the end.
int main(int argc, char** argv) {
    using namespace Tokfen::cli;
    CLI::App app{"Byte-level BPE tokenizer: train models, encode and decode with them.", "tokfen"};
    // Exactly one subcommand, so no more than one of the run_ calls at the end takes effect.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");
    app.set_version_flag("--version", "tokfen " TOKFEN_VERSION);

    // Has to match parse_id_format(), which takes whatever is not text or u16 as u32.
    const std::vector<std::string> id_formats{"text", "u16", "u32"};

    TrainOptions train;
    CLI::App* train_command = app.add_subcommand("train", "Learn merge rules from corpus files and save the model");
    train_command->add_option("CORPUS", train.corpora, "Text files, each counted as its own text")->required();
    CLI::Option* train_merges = train_command->add_option("--merges", train.merges, "The most rules to learn");
    // --vocab-size and --merges exclude each other; that one of them is given is checked after
    // parsing. By the count in the help text, 1000 with two special tokens leaves 742 rules: 1000
    // - 256 - 2.
    CLI::Option* train_vocab_size =
        train_command
            ->add_option("--vocab-size", train.vocab_size,
                         "Instead of --merges, the ids to end with, counted as tokenizers counts a vocabulary's "
                         "size: the 256 bytes, the rules learned and the special tokens")
            ->check(at_least_one())
            ->excludes(train_merges);
    train_command->add_option("--output", train.output, "Where to save the model")->required();
    train_command->add_flag("--verbose", train.verbose, "Log every learned rule on standard error");
    // These are the names parse_progress_mode() expects; auto is the one that falls through to its
    // last line.
    train_command->add_option("--progress", train.progress, "Progress on standard error")
        ->check(CLI::IsMember({"auto", "bar", "json", "none"}))
        ->capture_default_str();
    // The check takes its names from the core's list, so a rule added there is accepted here,
    // while the help text lists the names by hand. capture_default_str() puts into the help what
    // the variable holds at this moment.
    CLI::Option* word_rule =
        train_command
            ->add_option("--word-rule", train.word_rule,
                         "How words are cut: delimiters (as the module's train), unicode (runs of letters, "
                         "numbers, other characters and whitespace in any script), or gpt2, cl100k, o200k "
                         "(those vocabularies' split patterns)")
            ->check(CLI::IsMember(std::vector<std::string>(Tokfen::word_rule_choices.begin(),
                                                           Tokfen::word_rule_choices.end())))
            ->capture_default_str();
    // Only options given on the command line count for excludes(), so the default of --word-rule
    // does not clash with --pattern.
    train_command
        ->add_option("--pattern", train.pattern,
                     "Words are the matches of this regular expression (PCRE2 syntax); a character no match "
                     "covers is a word of its own")
        ->excludes(word_rule);
    // An option bound to a list would go on taking arguments after its first; with extra arguments
    // off, each flag takes one, and in "--special-token A corpus.txt" the file stays a CORPUS.
    train_command->add_option("--special-token", train.special_tokens,
                              "A special token (repeatable): cut out of the corpora before counting, added to "
                              "the model after training")
        ->allow_extra_args(false);
    train_command
        ->add_option("--min-frequency", train.min_frequency,
                     "Stop once the most frequent pair occurs fewer than N times (1: never)")
        ->check(at_least_one())
        ->capture_default_str();
    train_command
        ->add_option("--max-token-length", train.max_token_length,
                     "Learn no token longer than N bytes: pairs that would make one are passed over (default: "
                     "no limit)")
        ->check(at_least_one());
    CLI::Option* superwords_after =
        train_command->add_option("--superwords-after", train.superwords_after,
                                  "Learn the rules from number N on from pieces that span words (cut by "
                                  "--superword-pattern), and encode by those pieces: a superword model");
    // needs() makes --superword-pattern alone a usage error: without --superwords-after there is
    // no second stage for it to cut.
    train_command
        ->add_option("--superword-pattern", train.superword_pattern,
                     "The second stage's pattern (PCRE2), its matches and the stretches between them the pieces "
                     "(default: SuperBPE's)")
        ->needs(superwords_after);

    EncodeOptions encode;
    CLI::App* encode_command = app.add_subcommand("encode", "Encode inputs as raw bytes into ids");
    encode_command->add_option("--model", encode.model, "A saved model")->required();
    encode_command->add_option("INPUT", encode.inputs, "Files to encode, each as one text (- or none: standard input)");
    encode_command->add_option("--output", encode.output, "Where to write the ids (default: standard output)");
    encode_command->add_option("--format", encode.format, "text: decimal ids, a line per input; u16/u32: little-endian")
        ->check(CLI::IsMember(id_formats))
        ->capture_default_str();
    encode_command->add_option("--threads", encode.threads, "Threads to encode on (0: one per core)")
        ->capture_default_str();
    encode_command->add_option("--allowed-special", encode.allowed_special,
                               "A special token whose text is encoded as its id (repeatable; all: every one); "
                               "other special tokens' text is ordinary text")
        ->allow_extra_args(false);

    DecodeOptions decode;
    CLI::App* decode_command = app.add_subcommand("decode", "Decode ids back into the bytes they stand for");
    decode_command->add_option("--model", decode.model, "A saved model")->required();
    decode_command->add_option("INPUT", decode.input, "Ids to decode (- or none: standard input)");
    decode_command->add_option("--output", decode.output, "Where to write the bytes (default: standard output)");
    decode_command->add_option("--format", decode.format, "How the ids are written")
        ->check(CLI::IsMember(id_formats))
        ->capture_default_str();

    std::string info_model;
    CLI::App* info_command = app.add_subcommand("info", "Describe a saved model");
    info_command->add_option("MODEL", info_model, "A saved model")->required();

    ExportOptions export_options;
    CLI::App* export_command =
        app.add_subcommand("export", "Write a model in the format of tiktoken (a rank file; the pattern and special "
                                     "tokens go to standard output as JSON) or of Hugging Face (tokenizer.json)");
    export_command->add_option("MODEL", export_options.model, "A saved model")->required();
    export_command->add_option("--format", export_options.format, "tiktoken or hf")
        ->required()
        ->check(CLI::IsMember({"tiktoken", "hf"}));
    export_command->add_option("--output", export_options.output, "Where to write the file")->required();

    ImportOptions import_options;
    CLI::App* import_command = app.add_subcommand(
        "import", "Make a model of a vocabulary made elsewhere, which encodes to that vocabulary's own ids: a "
                  "tiktoken rank file, a Hugging Face tokenizer.json of a byte-level BPE model, or a published "
                  "encoding by name");
    CLI::Option_group* import_source = import_command->add_option_group("source", "The vocabulary, one of");
    CLI::Option* import_tiktoken =
        import_source->add_option("--tiktoken", import_options.tiktoken, "A tiktoken rank file, gzipped or not (its ranks are the ids)");
    import_source->add_option("--hf", import_options.hf,
                              "A Hugging Face tokenizer.json (gzipped or not), a folder holding one, or a repository id found in the "
                              "Hugging Face cache (nothing is downloaded)");
    CLI::Option* import_name = import_source->add_option(
        "--name", import_options.name,
        "A published encoding by name (gpt2, r50k_base, p50k_base, p50k_edit, cl100k_base, o200k_base, "
        "o200k_harmony), its rank file found in --data, TOKFEN_DATA or tiktoken's cache and checked by SHA-256 "
        "(nothing is downloaded)");
    // Exactly one of --tiktoken, --hf and --name: none or two is a usage error. The options below
    // then tie themselves to their source with needs().
    import_source->require_option(1);
    CLI::Option* import_word_rule =
        import_command
            ->add_option("--word-rule", import_options.word_rule,
                         "How the rank file's texts are cut: cl100k for cl100k_base, o200k for o200k_base, gpt2 for "
                         "gpt2 and r50k_base")
            ->check(CLI::IsMember(std::vector<std::string>(Tokfen::word_rule_choices.begin(),
                                                           Tokfen::word_rule_choices.end())))
            ->needs(import_tiktoken);
    // excludes() forbids giving both and the check after parsing forbids giving neither, so a rank
    // file comes with exactly one of --word-rule and --pattern.
    CLI::Option* import_pattern =
        import_command
            ->add_option("--pattern", import_options.pattern,
                         "The rank file's texts are cut at the matches of this regular expression (PCRE2 syntax)")
            ->excludes(import_word_rule)
            ->needs(import_tiktoken);
    import_command
        ->add_option("--special-token", import_options.special_tokens,
                     "A special token of the rank file and its id, as TEXT=ID (repeatable)")
        ->allow_extra_args(false)
        ->needs(import_tiktoken)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // Parsed here only to refuse bad text while the usage can still be shown; the
                // result is dropped.
                return special_token_argument(value) ? std::string() : "expected TEXT=ID, not " + value;
            },
            "TEXT=ID"));
    import_command
        ->add_option("--data", import_options.data,
                     "A rank file, or a folder holding it, looked in first for --name (repeatable)")
        ->needs(import_name);
    import_command->add_option("--output", import_options.output, "Where to save the model")->required();

    try {
        // parse() reports help and version requests by exceptions as well, so what follows in this
        // block runs only for a real command.
        app.parse(argc, argv);
        // Neither option can be required() by itself, as the other excludes it. Thrown inside the
        // try, this error gets the same usage text as CLI11's own.
        if (*train_command && !*train_merges && !*train_vocab_size) {
            throw CLI::RequiredError("--merges is required, or --vocab-size", CLI::ExitCodes::RequiredError);
        }
        // A rank file does not say how its texts are cut.
        if (*import_command && *import_tiktoken && !*import_word_rule && !*import_pattern) {
            throw CLI::RequiredError("--tiktoken needs --word-rule or --pattern: a rank file does not say how "
                                     "texts are cut",
                                     CLI::ExitCodes::RequiredError);
        }
    } catch (const CLI::CallForHelp& help) {
        // The three types handled first derive from CLI::ParseError, so they have to come before
        // its handler. exit() prints the help or the version and returns 0.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        // The error, then the usage of the subcommand it concerns.
        const std::vector<CLI::App*> given = app.get_subcommands();
        const std::string usage = given.empty() ? app.help() : given.front()->help();
        std::fprintf(stderr, "tokfen: %s\n\n%s", error.what(), usage.c_str());
        // CLI11's own exit code, such as the one given to RequiredError above, is not passed on.
        return usage_error;
    }

    interrupt_cancellation();  // from here on a stop signal ends the command cleanly
    try {
        if (*train_command) run_train(train);
        if (*encode_command) run_encode(encode);
        if (*decode_command) run_decode(decode);
        if (*info_command) run_info(info_model);
        if (*export_command) run_export(export_options);
        if (*import_command) run_import(import_options);
    } catch (const Tokfen::Cancelled&) {
        // No signalled() test here: the work was stopped, and if no signal was recorded the stop
        // is reported as SIGINT.
        return report_interrupted();
    } catch (const Tokfen::Error& error) {
        // Asked before the error is worded, so that a read cut short by Ctrl-C ends as interrupted
        // with 130, not as a failure with 1.
        if (signalled()) return report_interrupted();
        return report(message_of(error));
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception, so this handler has to stand before the general one
        // to give its own wording.
        if (signalled()) return report_interrupted();
        return report("out of memory");
    } catch (const std::exception& error) {
        if (signalled()) return report_interrupted();
        // CommandError reads "<problem>: <path>" already.
        return report(error.what());
    }
    return 0;
}
