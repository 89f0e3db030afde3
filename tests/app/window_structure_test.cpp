// The window's wiring as code sees it: the typed items and the operator port's boxes.
#include "app/menus.h"
#include "app/widget_operator.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(Menus, EveryTypedItemIsBuiltUnderItsName) {
    QWidget owner;
    const app::Menus menus = app::buildMenus(nullptr, &owner);
    EXPECT_TRUE(menus.unbound().isEmpty()) << menus.unbound().join(u' ').toStdString();
    EXPECT_EQ(menus.DEL_Record->objectName(), QStringLiteral("DEL_Record"));
    EXPECT_EQ(menus.DEL_Record->text(), QStringLiteral("Удалить запись"));
    EXPECT_EQ(menus.AHelp->statusTip(), QStringLiteral("Помощь по поиску."));
}

// A command that fails under the wait cursor shows its box with the ordinary cursor, and gets its
// cursor back after the box.
TEST(OperatorPort, BoxesAreShownWithoutTheWaitCursor) {
    app::WidgetOperator port;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool seen = false;
    bool cursorDuringBox = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            cursorDuringBox = QApplication::overrideCursor() != nullptr;
            box->done(QMessageBox::Ok);
        }
    });
    poll.start(10);
    port.error(QStringLiteral("Ошибка"), QStringLiteral("Поиск записей"));
    poll.stop();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(cursorDuringBox);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
}

} // namespace
