// Peer search: which mDNS answers the device list shows, their groups and the list's JSON.
#include "discovery/mdnsdevice.h"
#include "discovery/peersearch.h"

#include <QtTest>

#include <cstring>

namespace {

// The signed-in account for most rows; an answer whose userName equals it can land in the
// same-account group.
const QString kAccount = QStringLiteral("alice");
// Passed as the searcher's own host id, so an answer carrying it must not be listed.
const QString kOwnId = QStringLiteral("own");

// One mDNS answer in short form. The defaults for ip and port are usable, so a row that leaves
// them out is judged by its other members alone.
struct Answer
{
    const char* hostId;
    const char* pv;
    const char* onlyUid;
    const char* userName;
    const char* ip = "10.66.0.3";
    uint16_t port = 43210;
};

// Writes at most size - 1 characters and fills the rest of that span with zeros. The last byte is
// not touched, so a text that fills the span ends properly only if the new record already holds a
// zero there. Callers pass sizeof of the record's array member.
void copyText(char* field, size_t size, const char* text)
{
    std::strncpy(field, text, size - 1);
}

// The list as the query hands it over: an empty head record, then one record per answer.
MdnsDeviceList deviceList(const QList<Answer>& answers)
{
    // The head carries no answer; the first one hangs on head->next.
    MdnsDeviceList list(newMdnsDevice());
    MdnsDevice* last = list.head();
    for (const Answer& answer : answers) {
        MdnsDevice* device = newMdnsDevice();
        copyText(device->hostid, sizeof device->hostid, answer.hostId);
        copyText(device->pv, sizeof device->pv, answer.pv);
        copyText(device->onlyuid, sizeof device->onlyuid, answer.onlyUid);
        copyText(device->username, sizeof device->username, answer.userName);
        copyText(device->ip, sizeof device->ip, answer.ip);
        copyText(device->devname, sizeof device->devname, answer.hostId);
        copyText(device->devtype, sizeof device->devtype, "pc_nexo");
        device->port = answer.port;
        // Appending at the tail keeps the order of the answers, which the duplicate tests depend
        // on.
        last->next = device;
        last = device;
    }
    return list;
}

// Reduces a group to its ids in list order, so the comparison covers both membership and order.
QStringList hostIds(const QList<FastTransPeer>& peers)
{
    QStringList ids;
    for (const FastTransPeer& peer : peers) {
        ids << peer.hostId;
    }
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(QList<Answer>)

class TestPeerSearch : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the answers, the account name and the ids expected in the three groups. An id
    // expected in no group must be dropped. The host id "known" is the only one in the history for
    // all rows.
    void groups_data()
    {
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<QString>("accountName");
        QTest::addColumn<QStringList>("same");
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("unknown");
        const QStringList none;
        // An empty version, one that is not a number and 12 are dropped; 13 and 14 pass. Bob is
        // neither the account nor in the history, so they end up in unknown.
        QTest::newRow("protocol versions") << QList<Answer>{{"empty", "", "2", "bob"},
                                                            {"letters", "abc", "2", "bob"},
                                                            {"v12", "12", "2", "bob"},
                                                            {"v13", "13", "2", "bob"},
                                                            {"v14", "14", "2", "bob"}}
                                           << kAccount << none << none << QStringList{"v13", "v14"};
        QTest::newRow("own and empty host id")
            << QList<Answer>{{"own", "14", "2", "bob"}, {"", "14", "2", "bob"}} << kAccount << none << none << none;
        // The second answer would belong to the account's group, but the first has already claimed
        // the id, so "twice" stays in unknown.
        QTest::newRow("duplicate from the first record")
            << QList<Answer>{{"twice", "14", "2", "bob"}, {"twice", "14", "2", "alice"}} << kAccount << none << none
            << QStringList{"twice"};
        // An answer needs both an address and a port other than 0 to be listed.
        QTest::newRow("no address") << QList<Answer>{{"noip", "14", "2", "bob", ""},
                                                     {"port0", "14", "2", "bob", "10.66.0.4", 0}}
                                    << kAccount << none << none << none;
        // With "0" a device is hidden even from its own account. With "1" it shows only to the
        // same account, so "mine" is listed and "other" is not. With "2" or an empty value bob's
        // devices show to alice as well, and the history decides between known and unknown.
        QTest::newRow("onlyuid") << QList<Answer>{{"hidden", "14", "0", "alice"},
                                                  {"other", "14", "1", "bob"},
                                                  {"mine", "14", "1", "alice"},
                                                  {"open", "14", "", "bob"},
                                                  {"known", "14", "2", "bob"}}
                                 << kAccount << QStringList{"mine"} << QStringList{"known"} << QStringList{"open"};
        // Two empty names do not count as the same account: "nameless1" with "1" is dropped, and
        // "nameless2" with "2" goes to unknown, not to same.
        QTest::newRow("signed out") << QList<Answer>{{"nameless1", "14", "1", ""}, {"nameless2", "14", "2", ""}}
                                    << QString() << none << none << QStringList{"nameless2"};
    }

    void groups()
    {
        QFETCH(QList<Answer>, answers);
        QFETCH(QString, accountName);
        const MdnsDeviceList list = deviceList(answers);
        // The selection walks the chain from head(), so list has to stay alive during the call.
        const LanPeers met = selectLanPeers(list.head(), {QStringLiteral("known")}, kOwnId, accountName);
        QTEST(hostIds(met.sameAccount), "same");
        QTEST(hostIds(met.known), "known");
        QTEST(hostIds(met.unknown), "unknown");
    }

    void firstRecordOfADuplicateIsKept()
    {
        const MdnsDeviceList list =
            deviceList({{"twice", "14", "2", "bob", "10.66.0.3"}, {"twice", "14", "2", "bob", "10.66.0.9"}});
        const LanPeers met = selectLanPeers(list.head(), {}, kOwnId, kAccount);
        // value(0) gives a default peer if the group is empty, so the test then fails on the text
        // instead of reading past the end.
        QCOMPARE(met.unknown.value(0).url, QStringLiteral("https://10.66.0.3:43210"));
    }

    // Compares the whole text, so indentation, member order and the final line break are all
    // fixed. The peer's url appears as devHostName, and the account name "alice" does not appear
    // at all. A peer without a url keeps the member with an empty string.
    void jsonIsIndentedWithSortedMembers()
    {
        const QList<FastTransPeer> peers{
            {QStringLiteral("h1"), QStringLiteral("one"), QStringLiteral("pc_nexo"),
             QStringLiteral("https://10.66.0.3:43210"), QStringLiteral("alice"), false},
            {QStringLiteral("h2"), QStringLiteral("two"), QStringLiteral("pc_nexo"), QString(), QString(), true}};
        QCOMPARE(deviceListJson(peers), QStringLiteral("[\n"
                                                       "    {\n"
                                                       "        \"devHostId\": \"h1\",\n"
                                                       "        \"devHostName\": \"https://10.66.0.3:43210\",\n"
                                                       "        \"devName\": \"one\",\n"
                                                       "        \"devType\": \"pc_nexo\",\n"
                                                       "        \"n2nConnection\": false\n"
                                                       "    },\n"
                                                       "    {\n"
                                                       "        \"devHostId\": \"h2\",\n"
                                                       "        \"devHostName\": \"\",\n"
                                                       "        \"devName\": \"two\",\n"
                                                       "        \"devType\": \"pc_nexo\",\n"
                                                       "        \"n2nConnection\": true\n"
                                                       "    }\n"
                                                       "]\n"));
        // The empty list still puts its brackets on two lines.
        QCOMPARE(deviceListJson({}), QStringLiteral("[\n]\n"));
    }
};

QTEST_GUILESS_MAIN(TestPeerSearch)
#include "tst_peersearch.moc"
