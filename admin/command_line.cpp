/*
 * Turns a table of Command entries into the tool's whole command line. runCommandLine answers
 * --version and help itself, finds the named command with findCommand and hands the rest to
 * parseAndRun. parseAndRun builds a QCommandLineParser from that command's options, checks the
 * positional count and the required options, then calls the command's function. Every argument
 * error goes through badArguments, which prints the message and the usage on err and returns
 * BadArguments. synopsis serves both the usage and each command's help, so the two always show the
 * same form.
 */
#include "command_line.h"

#include <QCoreApplication>

#include <limits>

namespace admin {
namespace {

const QString kProgram = QStringLiteral("nomerix-db");

// Builds the one-line form from the table entry. For sample, with a required --rows N and an
// optional --seed S, it gives "nomerix-db sample FILE --rows N [--seed S]"; a switch has no value
// name and shows as "--name" alone.
QString synopsis(const Command& command) {
    QStringList parts{kProgram, command.name};
    parts += command.arguments;
    for (const CommandOption& option : command.options) {
        const QString text = QStringLiteral("--") + option.name +
                             (option.valueName.isEmpty() ? QString() : u' ' + option.valueName);
        parts.append(option.required ? text : u'[' + text + u']');
    }
    return parts.join(u' ');
}

QString usageText(std::span<const Command> commands) {
    QStringList lines{QStringLiteral("Использование:")};
    for (const Command& command : commands)
        lines.append(QStringLiteral("  ") + synopsis(command) + QStringLiteral("\n      ") + command.summary);
    lines.append(QStringLiteral("  %1 COMMAND --help   подробно о команде\n"
                                "  %1 --version        версия программы\n"
                                "Коды выхода: 0 выполнено, 1 ошибка, 2 неверные аргументы.")
                     .arg(kProgram));
    return lines.join(u'\n');
}

QString commandHelp(const Command& command) {
    QStringList lines{QStringLiteral("Использование: ") + synopsis(command), command.summary};
    if (!command.options.isEmpty()) {
        lines.append(QStringLiteral("Ключи:"));
        for (const CommandOption& option : command.options) {
            const QString head = QStringLiteral("--") + option.name +
                                 (option.valueName.isEmpty() ? QString() : u' ' + option.valueName);
            // leftJustified pads the head to 14 characters so the descriptions line up: "--rows N"
            // gets six spaces. A longer head is not cut; it pushes its description further right.
            lines.append(QStringLiteral("  ") + head.leftJustified(14) + u' ' + option.description);
        }
    }
    return lines.join(u'\n');
}

const Command* findCommand(std::span<const Command> commands, const QString& name) {
    for (const Command& command : commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

int badArguments(std::span<const Command> commands, const QString& message, std::FILE* err) {
    // An empty message, as for a call with no arguments at all, prints only the usage.
    if (!message.isEmpty())
        printLine(err, kProgram + QStringLiteral(": ") + message);
    printLine(err, usageText(commands));
    return BadArguments;
}

// Reads one command's arguments and runs it, or shows its help when asked.
int parseAndRun(std::span<const Command> commands, const Command& command, const QStringList& rest,
                std::FILE* out, std::FILE* err) {
    QCommandLineParser parser;
    // In this mode "-rows 5" is read as "--rows 5", and "-h" as the long name "h" registered just
    // below.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    parser.addOption(help);
    for (const CommandOption& option : command.options)
        parser.addOption(QCommandLineOption(option.name, option.description, option.valueName));
    // The parser skips the first entry as the program's name, so one is put in front of the
    // command's own arguments.
    if (!parser.parse(QStringList{kProgram} + rest)) {
        const QStringList unknown = parser.unknownOptionNames();
        // When no option name is unknown, the failure is of another kind, such as a value missing
        // after "--rows", and the parser's own text is shown.
        const QString what =
            unknown.isEmpty()
                ? QStringLiteral("ключ без значения или с лишним значением (%1)").arg(parser.errorText())
                : QStringLiteral("неизвестный ключ %1").arg(unknown.join(QStringLiteral(", ")));
        return badArguments(commands, command.name + QStringLiteral(": ") + what, err);
    }
    // Help is checked before the positional count and the required options, so "sample --help"
    // works without FILE or --rows.
    if (parser.isSet(help)) {
        printLine(out, commandHelp(command));
        return Success;
    }
    const QStringList positional = parser.positionalArguments();
    // The count must match exactly, because each command function reads its arguments with at() by
    // place.
    if (positional.size() != command.arguments.size())
        return badArguments(commands,
                            command.name + QStringLiteral(": ожидается %1, а дано аргументов: %2")
                                               .arg(command.arguments.join(u' '))
                                               .arg(positional.size()),
                            err);
    for (const CommandOption& option : command.options)
        if (option.required && !parser.isSet(option.name))
            return badArguments(
                commands,
                command.name + QStringLiteral(": не задан ключ --%1 %2").arg(option.name, option.valueName),
                err);
    // Only UsageError becomes exit 2 with the usage; number() and unsignedNumber() throw it while
    // the command reads its arguments. Every other exception passes on to the caller.
    try {
        return command.run(CommandArguments(parser, positional));
    } catch (const UsageError& e) {
        return badArguments(commands, command.name + QStringLiteral(": ") + e.message(), err);
    }
}

} // namespace

void printLine(std::FILE* to, const QString& text) {
    std::fputs((text + u'\n').toUtf8().constData(), to);
    // The flush at once keeps lines on stdout and stderr in the order they were written.
    std::fflush(to);
}

std::int64_t CommandArguments::number(const QString& option, std::int64_t fallback, std::int64_t min,
                                      std::int64_t max) const {
    // An absent option returns the fallback unchecked, so the fallback need not lie in [min, max].
    if (!m_parser.isSet(option))
        return fallback;
    bool ok = false;
    const qlonglong value = m_parser.value(option).toLongLong(&ok);
    // Text that is not a number and a number out of range fail alike: with min 0, both "-5" and
    // "abc" throw.
    if (!ok || value < min || value > max)
        throw UsageError(QStringLiteral("--%1: нужно целое число от %2 до %3, а дано «%4»")
                             .arg(option)
                             .arg(min)
                             .arg(max)
                             .arg(m_parser.value(option)));
    return value;
}

std::uint64_t CommandArguments::unsignedNumber(const QString& option, std::uint64_t fallback) const {
    if (!m_parser.isSet(option))
        return fallback;
    bool ok = false;
    const qulonglong value = m_parser.value(option).toULongLong(&ok);
    // A leading minus is refused on its own, whatever the conversion made of the text, so "-1"
    // never passes.
    if (!ok || m_parser.value(option).startsWith(u'-'))
        throw UsageError(QStringLiteral("--%1: нужно целое число не меньше 0, а дано «%2»")
                             .arg(option, m_parser.value(option)));
    return value;
}

int runCommandLine(std::span<const Command> commands, const QStringList& args, std::FILE* out,
                   std::FILE* err) {
    if (args.isEmpty())
        return badArguments(commands, QString(), err);
    const QString& first = args.first();
    if (first == u"--version" || first == u"-v") {
        printLine(out, kProgram + u' ' + QCoreApplication::applicationVersion());
        return Success;
    }
    if (first == u"--help" || first == u"-h" || first == u"help") {
        if (args.size() > 1) {
            const Command* command = findCommand(commands, args[1]);
            if (!command)
                return badArguments(commands, QStringLiteral("нет команды «%1»").arg(args[1]), err);
            printLine(out, commandHelp(*command));
        } else {
            printLine(out, usageText(commands));
        }
        return Success;
    }
    const Command* command = findCommand(commands, first);
    if (!command)
        return badArguments(commands, QStringLiteral("нет команды «%1»").arg(first), err);
    // The command's name is dropped here; parseAndRun puts the program's name in its place for the
    // parser.
    return parseAndRun(commands, *command, args.mid(1), out, err);
}

} // namespace admin
