#pragma once

#include <QString>

#include <optional>

namespace veskar::printing {

/// One printer as the system lists it. No value equality: a printer is the instance that was listed.
struct PrinterInfo
{
    QString url; ///< the system's identifier (the CUPS queue name)
    QString name;
    std::optional<QString> model;
    std::optional<QString> location;
    std::optional<QString> comment;
    bool isDefault = false;
    bool isAvailable = true;
};

} // namespace veskar::printing
