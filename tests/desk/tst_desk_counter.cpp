#include "support/DeskRig.h"

#include "base/Settings.h"
#include "data/AdoConn.h"
#include "data/Audit.h"
#include "data/Cards.h"
#include "desk/DeskStatus.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>

using namespace velkar;

namespace {

const CardNumber CardA{0x12, 0x34, 0xAB, 0xCD};

QLabel* label(const DeskRig& rig, const char* name) {
    return rig.desk->findChild<QLabel*>(QLatin1String(name));
}

QStringList statusFields(const DeskRig& rig) {
    QStringList texts;
    for (const QLabel* field : rig.desk->findChild<QStatusBar*>()->findChildren<QLabel*>())
        texts << field->text();
    return texts;
}

// Keys as the numeric keypad sends them, to whatever has the focus.
void keypad(DeskRig& rig, std::initializer_list<Qt::Key> keys) {
    for (Qt::Key key : keys)
        QTest::keyClick(rig.desk->focusWidget(), key, Qt::KeypadModifier);
}

} // namespace

class TestDeskCounter : public QObject {
    Q_OBJECT

private slots:
    // An operator who keeps a hand on the keypad: amount, Enter, the box away with Enter, and
    // the next amount typed into the emptied field.
    void rechargeFromTheKeypadAlone() {
        DeskRig rig;
        rig.open();
        rig.connectReader();
        rig.lay(CardA, 0);
        QLineEdit* amount = rig.edit("amountEdit");
        QCOMPARE(rig.desk->focusWidget(), amount);
        QVERIFY(amount->text().isEmpty()); // a card just laid on: nothing typed for it yet

        keypad(rig, {Qt::Key_1, Qt::Key_0, Qt::Key_0, Qt::Key_Enter});
        QTRY_COMPARE(rig.list()->model()->rowCount(), 1);
        QTRY_COMPARE(rig.dialogs.lastText(), QStringLiteral("充值成功"));
        QCOMPARE(rig.sent(), QStringList{"AA 66 03 E8 27"});
        QCOMPARE(rig.desk->focusWidget(), amount);
        QVERIFY(amount->text().isEmpty()); // booked: the next amount is typed afresh

        keypad(rig, {Qt::Key_5, Qt::Key_0, Qt::Key_Enter});
        QTRY_COMPARE(rig.list()->model()->rowCount(), 2);
        QCOMPARE(rig.cell(1, 2), QStringLiteral("50"));
        QCOMPARE(rig.edit("totalEdit")->text(), QStringLiteral("150"));
        QCOMPARE(rig.dialogs.texts(), (QStringList{"充值成功", "充值成功"}));
        QCOMPARE(rig.desk->focusWidget(), amount);
    }

    // The keys are printed on what they press; Return in 金额 charges as Enter does, and Enter
    // elsewhere presses nothing but a focused button.
    void functionKeysAndEnter() {
        DeskRig rig;
        rig.open();
        QVERIFY(QTest::qWaitForWindowActive(rig.desk.get()));
        QCOMPARE(rig.button("rechargeButton")->text(), QStringLiteral("充值 F2"));
        QCOMPARE(rig.button("clearButton")->text(), QStringLiteral("清零 F8"));
        QVERIFY(label(rig, "listLabel")->text().endsWith(QStringLiteral("F3")));
        rig.connectReader();
        rig.lay(CardA, 50);

        rig.edit("amountEdit")->setText(QStringLiteral("20"));
        QTest::keyClick(rig.desk.get(), Qt::Key_F2);
        QTRY_COMPARE(rig.list()->model()->rowCount(), 1);
        QTest::keyClick(rig.desk.get(), Qt::Key_F3);
        QCOMPARE(rig.desk->focusWidget(), rig.list());
        rig.dialogs.answerQuestion(true); // the clear's question
        QTest::keyClick(rig.desk.get(), Qt::Key_F8);
        QTRY_COMPARE(rig.list()->model()->rowCount(), 2);
        QCOMPARE(rig.cell(1, 2), QStringLiteral("-25")); // 25.0 on the card, cleared
        QCOMPARE(rig.desk->focusWidget(), rig.edit("amountEdit"));

        rig.edit("amountEdit")->setText(QStringLiteral("3"));
        QTest::keyClick(rig.edit("amountEdit"), Qt::Key_Return);
        QTRY_COMPARE(rig.list()->model()->rowCount(), 3);
        QTest::keyClick(rig.edit("nameEdit"), Qt::Key_Return);
        rig.desk->link().waitForSendWorkers();
        QCOMPARE(rig.sent().size(), 3);
        QVERIFY(rig.desk->isVisible());
    }

    // The balance across the counter is the balance field's, blanked with it; the name beside
    // it is the panel's.
    void customerReadsBalanceAndNameLarge() {
        DeskRig rig;
        rig.db.addCardholder("S1", "1234ABCD", "张三");
        rig.open();
        QLabel* balance = label(rig, "bigBalanceLabel");
        QLabel* name = label(rig, "bigNameLabel");
        QVERIFY(balance->font().pointSize() >= 36);
        QVERIFY(name->font().pointSize() >= 24);
        QCOMPARE(balance->text(), QString());
        rig.connectReader();
        rig.lay(CardA, 1234);
        QCOMPARE(balance->text(), QStringLiteral("123.4"));
        QCOMPARE(label(rig, "bigBalanceUnit")->text(), QStringLiteral("元"));
        QTRY_COMPARE(name->text(), QStringLiteral("张三"));
        rig.clock.advance(CDeskDlg::TimerBalanceMs);
        QCOMPARE(rig.edit("balanceEdit")->text(), QString());
        QCOMPARE(balance->text(), QString());
        QCOMPARE(label(rig, "bigBalanceUnit")->text(), QString());
        rig.click("profileButton"); // a profile left as it is resets the panel
        QCOMPARE(rig.edit("nameEdit")->text(), QString());
        QCOMPARE(name->text(), QString());
    }

    // Who works here, where the ledger is and whether the reader answers; 提示 read whole even
    // at the desk's smallest.
    // 补卡 at the desk: the new card on the reader takes the place of the lost card picked,
    // its balance carried over in whole yuan, the tenths paid out, the holder moved to it.
    void replacementAtTheDesk() {
        DeskRig rig;
        rig.db.addCardholder("7", "0000000A", "张三");
        {
            const Connection c(rig.db.path());
            Cards::Seen(c, "0000000A", 1234, "2024-05-06 07:00:00", "desk-b");
            QCOMPARE(Cards::ReportLost(c, "0000000A", "遗失", "操作员1", "desk-b"), QString());
        }
        rig.open(QStringLiteral("操作员1"));
        rig.connectReader();
        rig.lay(CardNumber{0, 0, 0, 0x0B}, 0);
        rig.dialogs.answerChoice(0);
        rig.dialogs.answerQuestion(true);
        rig.desk->findChild<QPushButton*>(QStringLiteral("replaceButton"))->click();
        QTRY_COMPARE(rig.dialogs.lastText(), QStringLiteral("补卡完成。请付给持卡人现金 0.4 元。"));
        QCOMPARE(rig.reader.card()->balance, 1230);
        QTRY_COMPARE(rig.edit("nameEdit")->text(), QStringLiteral("张三"));
        // An operator can't correct.
        rig.desk->findChild<QPushButton*>(QStringLiteral("correctButton"))->click();
        QCOMPARE(rig.dialogs.lastText(), QStringLiteral("您没有管理员权限！"));
    }

    // A replacement stopped by a new card that can't hold the balance: the administrator
    // closes it with 结清, the rest paid out in cash, and the card takes ordinary commands.
    void closingAStoppedPlanAtTheDesk() {
        DeskRig rig;
        rig.db.setPassword("管理员", "secret");
        rig.db.addCardholder("7", "0000000A", "张三");
        {
            const Connection c(rig.db.path());
            Cards::Seen(c, "0000000A", 1234, "2024-05-06 07:00:00", "desk-b");
            QCOMPARE(Cards::ReportLost(c, "0000000A", "遗失", "操作员1", "desk-b"), QString());
        }
        rig.open(QStringLiteral("管理员"));
        rig.connectReader();
        rig.lay(CardNumber{0, 0, 0, 0x0B}, 65000);
        rig.dialogs.answerChoice(0);
        rig.dialogs.answerQuestion(true);
        rig.desk->findChild<QPushButton*>(QStringLiteral("replaceButton"))->click();
        QTRY_COMPARE(rig.dialogs.lastText(), QStringLiteral("补卡未完成\n充值后余额超出上限"));
        QVERIFY(rig.desk->link().planRunning("0000000B"));
        rig.dialogs.answerText("secret");
        rig.dialogs.answerChoice(0);
        rig.dialogs.answerQuestion(true);
        rig.desk->findChild<QPushButton*>(QStringLiteral("closePlanButton"))->click();
        QCOMPARE(rig.dialogs.lastText(), QStringLiteral("已结清。请付给持卡人现金 123.4 元。"));
        QVERIFY(!rig.desk->link().planRunning("0000000B"));
    }

    void statusBarAndPromptWhole() {
        DeskRig rig;
        rig.open(QStringLiteral("操作员2"));
        const QString ledger = Messages::LedgerStatus(LedgerText(rig.db.path()));
        QCOMPARE(statusFields(rig), (QStringList{QStringLiteral("操作员：操作员2"),
                                                 Messages::DeskStatus(Audit::ThisDesk()), ledger,
                                                 QStringLiteral("读卡器：未连接")}));
        rig.connectReader();
        QTRY_COMPARE(statusFields(rig).last(), QStringLiteral("读卡器：已连接"));
        rig.reader.unplug();
        rig.desk->link().pollDevices();
        QTRY_COMPARE(statusFields(rig).last(), QStringLiteral("读卡器：未连接"));

        QLineEdit* prompt = rig.edit("statusEdit");
        prompt->setText(Messages::DeviceConnected(0x1A86, 0xE010, 0x100));
        rig.desk->resize(rig.desk->minimumSizeHint());
        rig.desk->layout()->activate();
        QVERIFY(prompt->contentsRect().width() >
                prompt->fontMetrics().horizontalAdvance(prompt->text()));
    }

    void ledgerIsNamedWithoutItsPassword_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << "/srv/velkar/DataBase.mdb"
                              << "/srv/velkar/DataBase.mdb";
        QTest::newRow("relative file")
            << "data/../DataBase.mdb" << QDir::current().filePath("DataBase.mdb");
        QTest::newRow("host and port") << "postgresql://velkar:geheim@ledger.local:5433/kasse"
                                       << "服务器 ledger.local:5433 数据库 kasse";
        QTest::newRow("socket folder") << "postgresql://velkar@%2Frun%2Fpostgresql/kasse"
                                       << "服务器 本机 /run/postgresql 数据库 kasse";
        QTest::newRow("parameters") << "postgresql:///kasse?host=/tmp/pg&port=5499&sslmode=require"
                                    << "服务器 本机 /tmp/pg:5499 数据库 kasse";
        QTest::newRow("database by user") << "postgres://clerk@server"
                                          << "服务器 server 数据库 clerk";
    }
    void ledgerIsNamedWithoutItsPassword() {
        QFETCH(QString, location);
        QFETCH(QString, shown);
        QCOMPARE(LedgerText(location), shown);
        QVERIFY(!LedgerText(location).contains(QStringLiteral("geheim")));
    }

    // Large on a large screen, within a small one, never below what the controls need; the size
    // it closed with comes back, fitted to the screen of the day.
    void sizeIsLargeAndRemembered() {
        const QSize least(640, 530);
        QCOMPARE(DefaultDeskSize({1440, 860}, least), QSize(1200, 774));
        QCOMPARE(DefaultDeskSize({1366, 728}, least), QSize(1200, 655));
        QCOMPARE(DefaultDeskSize({800, 560}, least), QSize(720, 530));
        QCOMPARE(FittedDeskSize({}, {1440, 860}, least), QSize(1200, 774));
        QCOMPARE(FittedDeskSize({1000, 700}, {1440, 860}, least), QSize(1000, 700));
        QCOMPARE(FittedDeskSize({2000, 1200}, {1366, 728}, least), QSize(1366, 728));
        QCOMPARE(FittedDeskSize({100, 100}, {1366, 728}, least), least);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Velkar.conf"));
        DeskRig rig;
        {
            Settings settings(file);
            rig.open();
            rig.desk->rememberSizeIn(settings);
            QVERIFY(rig.desk->width() >= rig.desk->minimumSizeHint().width());
            rig.desk->resize(rig.desk->minimumSizeHint() + QSize(33, 22));
            rig.desk->done(QDialog::Rejected);
        }
        Settings again(file);
        QCOMPARE(again.deskSize(), rig.desk->minimumSizeHint() + QSize(33, 22));
        rig.open();
        rig.desk->rememberSizeIn(again);
        QCOMPARE(rig.desk->size(), again.deskSize());
    }
};

QTEST_MAIN(TestDeskCounter)
#include "tst_desk_counter.moc"
