#pragma once

// The sub-commands of veskar-seed. Each one lives in src/commands/<Name>Command.cpp and has one row
// in the table of src/Commands.cpp.

#include <QString>
#include <QStringList>

#include <vector>

namespace veskar::seed {

struct SubCommand
{
    const char* name;
    const char* usage; ///< the arguments after the name
    /// `arguments` are those after the name. Prints its output on standard output; returns the exit code.
    int (*run)(const QStringList& arguments);
};

const std::vector<SubCommand>& subCommands();

/// Runs the program's command line (without the program name); prints usage for unknown commands.
int runSeedProgram(const QStringList& arguments);

/// Helpers for parsing "--name value" options.
class Options
{
public:
    explicit Options(QStringList arguments);
    /// The value of "--name"; throws SeedError when it is missing.
    QString required(const QString& name);
    QString optional(const QString& name, const QString& fallback = {});
    /// The remaining arguments, in order, once every option was taken; throws on unknown "--" options.
    QStringList positional() const;

private:
    QStringList m_arguments;
};

} // namespace veskar::seed
