#pragma once

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>

namespace admin {

// Exit codes of the administration tool.
enum ExitCode { Success = 0, Failure = 1, BadArguments = 2 };

// Wrong arguments: the message names what is wrong; the tool then shows its usage and exits with 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// One option of a command: "--name VALUE" when valueName is set, a plain switch "--name" otherwise.
struct CommandOption {
    QString name;
    QString valueName; // empty for a switch
    QString description;
    bool required = false;
};

class CommandArguments;

// One command of the tool: its name, what it does, its positional arguments (all required, in order)
// and its options, and the function that runs it. The table of these is the whole command line: the
// usage, each command's --help and the checks of the arguments all come from it.
struct Command {
    QString name;
    QString summary;
    QStringList arguments;
    QList<CommandOption> options;
    int (*run)(const CommandArguments& args);
};

// The parsed arguments of one command, as its function reads them.
class CommandArguments final {
public:
    CommandArguments(const QCommandLineParser& parser, QStringList positional)
        : m_parser(parser)
        , m_positional(std::move(positional)) {}

    // The positional argument by its place (0 for the first after the command's name).
    const QString& at(qsizetype index) const { return m_positional.at(index); }
    bool isSet(const QString& option) const { return m_parser.isSet(option); }
    QString value(const QString& option) const { return m_parser.value(option); }
    // A whole number in [min, max]; the fallback when the option is not given. Throws UsageError.
    std::int64_t number(const QString& option, std::int64_t fallback, std::int64_t min,
                        std::int64_t max) const;
    std::uint64_t unsignedNumber(const QString& option, std::uint64_t fallback) const;

private:
    const QCommandLineParser& m_parser;
    QStringList m_positional;
};

// Runs the command named by args[0] (args without the program's own name). Also answers "--help",
// "-h" and "help [COMMAND]" (the usage, or one command's help, on out, exit 0), "COMMAND --help" and
// "--version". Wrong arguments print what is wrong and the usage on err and return BadArguments.
// Exceptions of the command itself pass through to the caller.
int runCommandLine(std::span<const Command> commands, const QStringList& args, std::FILE* out,
                   std::FILE* err);

// Writes a text and a line break as UTF-8.
void printLine(std::FILE* to, const QString& text);

} // namespace admin
