// The widgets of the server's window as its form lays them out.
#include "windowparts.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

#include <cstdio>

namespace ferrolink {

namespace {

// Without a display there is nobody to click a message box away.
bool canShowMessageBoxes()
{
    // Only the "offscreen" and "minimal" platforms count as having no display, because a modal box
    // there would wait forever; any other platform name allows message boxes.
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

QFont serifFont(qreal pointSize, bool italic)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSizeF(pointSize);
    // Every window font is bold; callers choose only the size and whether it is italic.
    font.setBold(true);
    font.setItalic(italic);
    return font;
}

QLabel *createLabel(QWidget *parent, const QString &name, const QRect &geometry, const QFont &font,
                    Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(font);
    // AlignTop is always added, so callers pass only the horizontal part, and wrapped text starts
    // at the top of the fixed geometry.
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QGroupBox *createFrame(QWidget *parent, const QString &name, const QString &caption,
                       const QRect &geometry)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setObjectName(name);
    frame->setGeometry(geometry);
    return frame;
}

void showFatalError(QWidget *parent, const QString &title, const QString &line)
{
    // The line goes to stderr and is flushed before any box appears, so it is recorded even when
    // no box can be shown or the program ends right after.
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    if (canShowMessageBoxes())
        QMessageBox::critical(parent, title, line);
}

void showTrouble(QWidget *parent, const QString &title, const QString &line)
{
    if (!canShowMessageBoxes())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, title, line, QMessageBox::Ok, parent);
    // Nothing keeps the pointer, so the box deletes itself when closed; being non-modal, show()
    // returns at once and the caller goes on.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace ferrolink
