#pragma once

#include "shared/notices/application/AppNotice.h"

#include <QColor>
#include <QWidget>

namespace veskar::notices {

/// The severity's sign, painted in its colour: a filled disc with a white mark.
class NoticeIcon : public QWidget
{
    Q_OBJECT
public:
    NoticeIcon(NoticeSeverity severity, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NoticeSeverity m_severity;
    QColor m_color;
};

} // namespace veskar::notices
