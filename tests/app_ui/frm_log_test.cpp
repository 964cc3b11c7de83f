/*
 * Checks that the log window mirrors the ActivityLog, including lines added while it was hidden,
 * and that it opens read-only with a fixed title and size.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "app/ui/frm_log.h"
#include "common/activity_log.h"
#include "support/named_child.h"

TEST(FrmLogTest, ShowsEveryLineIncludingThoseAddedWhileHidden)
{
    ActivityLog log;
    log.add(QStringLiteral("Application start ...  "));
    TFrmLog window(log);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(window.size(), QSize(719, 713));
    EXPECT_TRUE(child<QPlainTextEdit>(window, "Memo1")->isReadOnly());

    window.show();
    window.hide();
    for (int i = 0; i < 500; ++i)
        log.addRaw(QStringLiteral("line %1").arg(i));
    window.show();

    const QStringList shown = child<QPlainTextEdit>(window, "Memo1")->toPlainText().split(QLatin1Char('\n'));
    // The 500 raw lines plus the "++ Log ++" header and the start line make 502.
    ASSERT_EQ(shown.size(), 502);
    EXPECT_EQ(shown.first(), QStringLiteral("++ Log ++"));
    EXPECT_TRUE(shown.at(1).startsWith(QStringLiteral("Application start ...  ")));
    EXPECT_EQ(shown.last(), QStringLiteral("line 499"));
}
