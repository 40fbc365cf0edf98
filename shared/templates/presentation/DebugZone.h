#pragma once

#include <QWidget>

namespace veskar::templates {

/// An empty box; the creator's panel keeps its place first in its column.
class DebugZone : public QWidget
{
public:
    explicit DebugZone(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        setFixedHeight(0);
    }
};

} // namespace veskar::templates
