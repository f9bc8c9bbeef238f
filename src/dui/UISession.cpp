#include "dui/UISession.h"

#include <QGuiApplication>
#include <QSessionManager>

void SetSessionEndHandler(std::function<void()> onEnd)
{
#ifndef QT_NO_SESSIONMANAGER
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The session manager's request to save: the program closes as its exit menu item does.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [onEnd](QSessionManager&) {
        if (onEnd)
            onEnd();
    });
#else
    (void)onEnd;
#endif
}
