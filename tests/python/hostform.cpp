// The example host's form built by C++ code (uic's setupUi), for the Python tests.
#include "ui_hostwindow.h"

#include <QWidget>

// A new top-level form with its control, owned by the caller.
extern "C" Q_DECL_EXPORT QWidget *ferrolinkBuildHostForm()
{
    auto *form = new QWidget;
    Ui::HostWindow ui;
    ui.setupUi(form);
    return form;
}
