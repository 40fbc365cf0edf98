/*
 * Runs the sub-command named by the first argument and returns its exit code. The table pairs each
 * name with its usage text and function, and serves both the lookup and the usage listing. An
 * exception from a command ends as its message on standard error and exit code 1; a missing or
 * unknown name prints the usage and gives 2. Options works by removal: a command takes its named
 * options out first, and what is left is then positional.
 */
#include "seed/Commands.h"

#include "seed/Seed.h"

#include <iostream>

namespace veskar::seed {

// One declaration and one row per sub-command; each is defined in src/commands/.
int runTemplateCommand(const QStringList& arguments);
int runStorePageCommand(const QStringList& arguments);
int runDemoCommand(const QStringList& arguments);
int runPrintBatchCommand(const QStringList& arguments);
int runScansCommand(const QStringList& arguments);
int runBenchCommand(const QStringList& arguments);

const std::vector<SubCommand>& subCommands()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<SubCommand> table{
        {"template", "--server <localbase.json> --email <e-mail> <draft.json>   (password on standard input)",
         &runTemplateCommand},
        {"store-page",
         "--server <localbase.json> --email <e-mail> --template <short uid> --unit <unit> [--page <index>] "
         "[--date yyyy-MM-dd[THH:mm[:ss[.zzz]]]] [--pattern <n>] [--request <uuid>] [--copy <copy uid>] "
         "[--uncertain <question numbers>] [--tags <label,label>]   (password on standard input)",
         &runStorePageCommand},
        {"demo",
         "--server <localbase.json> --draft <satisfaction-draft.json> [--scans <dir>]   (A's password on standard "
         "input, then B's, optional)",
         &runDemoCommand},
        {"print-batch",
         "--server <localbase.json> --email <e-mail> --template <short uid> --copies <n> [--batch <uid>]",
         &runPrintBatchCommand},
        {"scans",
         "--server <localbase.json> --email <e-mail> --template <short uid> --out <dir> [--batch <uid> --copies <n>] "
         "[--forms <n>] [--pages <i,j>] [--seed <n>] [--mode clean|degraded] [--import <unit> [--date yyyy-MM-dd]]   "
         "(password on standard input)",
         &runScansCommand},
        {"bench", "--server <localbase.json> --email <e-mail> [--pages <n>]   (password on standard input)",
         &runBenchCommand},
    };
    return table;
}

namespace {

int printUsage()
{
    // Goes to standard error, which keeps standard output for what a command prints.
    std::cerr << "usage: veskar-seed <command> [arguments]\n";
    for (const auto& command : subCommands())
        std::cerr << "  veskar-seed " << command.name << ' ' << command.usage << '\n';
    return 2;
}

} // namespace

int runSeedProgram(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return printUsage();
    for (const auto& command : subCommands()) {
        if (arguments.first() == QLatin1String(command.name)) {
            try {
                // The command's own name is dropped: "bench --pages 50" passes on "--pages" and
                // "50".
                return command.run(arguments.mid(1));
            } catch (const std::exception& e) {
                std::cerr << e.what() << '\n';
                return 1;
            }
        }
    }
    return printUsage();
}

Options::Options(QStringList arguments)
    : m_arguments(std::move(arguments))
{
}

// Takes the first occurrence only; a repeated option stays in the list, where positional() rejects
// it. The argument after the flag is the value, whatever it looks like.
QString Options::optional(const QString& name, const QString& fallback)
{
    const QString flag = QStringLiteral("--") + name;
    const auto index = m_arguments.indexOf(flag);
    if (index < 0)
        return fallback;
    if (index + 1 >= m_arguments.size())
        throw SeedError(QStringLiteral("%1 needs a value").arg(flag));
    const QString value = m_arguments.at(index + 1);
    // Flag and value go together, or the value would later pass for a positional argument.
    m_arguments.remove(index, 2);
    return value;
}

QString Options::required(const QString& name)
{
    const QString value = optional(name, QString());
    // An empty value given on the command line counts as missing too.
    if (value.isEmpty())
        throw SeedError(QStringLiteral("missing --%1").arg(name));
    return value;
}

// Call it last: an option not yet taken is reported as unknown.
QStringList Options::positional() const
{
    for (const auto& argument : m_arguments) {
        if (argument.startsWith(QStringLiteral("--")))
            throw SeedError(QStringLiteral("unknown option %1").arg(argument));
    }
    return m_arguments;
}

} // namespace veskar::seed
