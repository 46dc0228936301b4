// IntakeAdmission: an address's connections get room, places and handshake turns in the order they came, whichever
// loop holds them, and offers to resume a session hold only a small allowance beside the share.
#include "phonelink/intakeadmission.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

const std::string kHost = "10.77.1.5";
const std::string kOther = "10.77.1.6";

// Holds made by arrival, each on the loop given, with the loops woken recorded.
class Admissions
{
public:
    explicit Admissions(const IntakeAdmission::Limits& limits)
        : admission([this](size_t loop) { woken.push_back(loop); })
    {
        admission.reset(limits);
    }

    AdmissionHold& arrive(const std::string& address, size_t loop)
    {
        addresses.push_back(std::make_unique<std::string>(address));
        holds.push_back(std::make_unique<AdmissionHold>(*addresses.back()));
        holds.back()->loop = loop;
        arrived.push_back(admission.arrive(*holds.back()));
        return *holds.back();
    }
    bool mayGoNow(const AdmissionHold& hold)
    {
        std::vector<IntakeAdmission::Candidate> candidates{{&hold, false, {}}};
        admission.judge(candidates);
        return candidates.front().mayGoNow;
    }

    std::vector<size_t> woken;
    IntakeAdmission admission;
    std::vector<std::unique_ptr<std::string>> addresses;
    std::vector<std::unique_ptr<AdmissionHold>> holds;
    std::vector<bool> arrived;
};

IntakeAdmission::Limits limits(int perAddress, int handshakesAtOnce, int perSecond, int marked = 4)
{
    return {perAddress, handshakesAtOnce, perSecond, marked};
}

} // namespace

class TestIntakeAdmission : public QObject
{
    Q_OBJECT

private slots:
    // Three connections of one address on three loops, one handshake at once: the second waits behind the first
    // only, the third behind both (a connection whose hello has not come waits on its peer, and holds no place), and
    // the loop of the one whose turn came is woken, not another.
    void turnsInArrivalOrderAcrossLoops()
    {
        Admissions a(limits(16, 1, 100));
        AdmissionHold& first = a.arrive(kHost, 1);
        AdmissionHold& second = a.arrive(kHost, 2);
        AdmissionHold& third = a.arrive(kHost, 3);
        QVERIFY(a.admission.admitFullHandshake(first));
        QVERIFY(!a.admission.admitFullHandshake(second));
        // The third is tried by its loop before the second's loop tries again: it must not pass the second.
        QVERIFY(!a.admission.admitFullHandshake(third));
        QVERIFY(!a.mayGoNow(second) && !a.mayGoNow(third));
        a.woken.clear();
        a.admission.endTurn(first);
        QCOMPARE(a.woken, std::vector<size_t>{2});
        QVERIFY(a.mayGoNow(second) && !a.mayGoNow(third));
        QVERIFY(!a.admission.admitFullHandshake(third));
        QVERIFY(a.admission.admitFullHandshake(second));
        a.woken.clear();
        a.admission.forget(second);
        QCOMPARE(a.woken, std::vector<size_t>{3});
        QVERIFY(a.admission.admitFullHandshake(third));
        // Another address waits behind none of them.
        AdmissionHold& other = a.arrive(kOther, 0);
        QVERIFY(a.admission.admitFullHandshake(other));
    }

    // The share: past perAddress connections counted, the next waits for one to close, in order, and a resumption
    // of its own session does not pass those that wait for room.
    void roomInArrivalOrder()
    {
        Admissions a(limits(2, 2, 100));
        AdmissionHold& one = a.arrive(kHost, 0);
        AdmissionHold& two = a.arrive(kHost, 1);
        AdmissionHold& three = a.arrive(kHost, 2);
        AdmissionHold& four = a.arrive(kHost, 3);
        QCOMPARE(a.arrived, (std::vector<bool>{true, true, false, false}));
        QVERIFY(a.admission.admitResumption(one));
        QVERIFY(a.admission.admitFullHandshake(two));
        a.admission.endTurn(two);
        QVERIFY(!a.admission.admitFullHandshake(three));
        QVERIFY(!a.admission.admitResumption(four));
        a.woken.clear();
        a.admission.forget(one);
        QCOMPARE(a.woken, std::vector<size_t>{2});
        QVERIFY(!a.admission.admitResumption(four));
        QVERIFY(a.admission.admitFullHandshake(three));
    }

    // Handshakes a second: once the address's tokens are spent the first waiting one goes when they grow back.
    void rateHoldsTheLine()
    {
        Admissions a(limits(16, 16, 2));
        std::vector<AdmissionHold*> holds;
        for (int i = 0; i < 4; ++i) {
            holds.push_back(&a.arrive(kHost, size_t(i)));
        }
        QVERIFY(a.admission.admitFullHandshake(*holds[0]));
        QVERIFY(a.admission.admitFullHandshake(*holds[1]));
        QVERIFY(!a.admission.admitFullHandshake(*holds[2]));
        QVERIFY(!a.admission.admitFullHandshake(*holds[3]));
        QTRY_VERIFY_WITH_TIMEOUT(a.mayGoNow(*holds[2]), 2000);
        QVERIFY(!a.mayGoNow(*holds[3]));
        QVERIFY(a.admission.admitFullHandshake(*holds[2]));
    }

    // Offers to resume a session take a place in the allowance, else room while none waits for it; past both they
    // wait in order among offers, not behind connections that wait for room. One that goes on as a full handshake
    // gives its place back and waits for room as any other; one whose session is not the phone's needs room, in
    // order.
    void offersWaitForAPlaceInOrder()
    {
        Admissions a(limits(2, 2, 100, 2));
        AdmissionHold& host = a.arrive(kHost, 0);
        QVERIFY(a.admission.admitResumption(host));
        AdmissionHold& offerA = a.arrive(kHost, 1);
        AdmissionHold& offerB = a.arrive(kHost, 2);
        AdmissionHold& offerC = a.arrive(kHost, 3);
        AdmissionHold& offerD = a.arrive(kHost, 0);
        AdmissionHold& offerE = a.arrive(kHost, 2);
        QVERIFY(a.admission.admitOffer(offerA));
        QVERIFY(a.admission.admitOffer(offerB));
        QVERIFY(a.admission.admitOffer(offerC)); // room in the share
        QVERIFY(!a.admission.admitOffer(offerE));
        QVERIFY(!a.admission.admitOffer(offerD));
        // A's session is refused by TLS after all: a full handshake of any host, which waits for room; its place
        // goes to the first offer that waits, D, which came before E.
        a.woken.clear();
        QVERIFY(!a.admission.admitFullHandshake(offerA));
        QCOMPARE(a.woken, std::vector<size_t>{0});
        QVERIFY(a.mayGoNow(offerD) && !a.mayGoNow(offerE));
        QVERIFY(!a.admission.admitOffer(offerE));
        QVERIFY(a.admission.admitOffer(offerD));
        // B's session is not the phone's: it needs room, and A waits for room before it.
        QVERIFY(!a.admission.admitResumption(offerB));
        a.woken.clear();
        a.admission.forget(host);
        QCOMPARE(a.woken, std::vector<size_t>{1});
        QVERIFY(!a.admission.admitResumption(offerB));
        QVERIFY(a.admission.admitFullHandshake(offerA));
        a.woken.clear();
        a.admission.forget(offerB);
        QCOMPARE(a.woken, std::vector<size_t>{2});
        QVERIFY(a.admission.admitOffer(offerE));
    }

    // An offer that goes on as a full handshake in a pass whose handshakes are spent waits among the full handshakes:
    // its place in the allowance goes at once to the next offer of its address, which no longer waits behind it.
    void offerQueuedInFullGivesItsPlaceBack()
    {
        Admissions a(limits(1, 2, 100, 1));
        AdmissionHold& host = a.arrive(kHost, 0);
        QVERIFY(a.admission.admitResumption(host));
        AdmissionHold& offerA = a.arrive(kHost, 1);
        AdmissionHold& offerB = a.arrive(kHost, 2);
        QVERIFY(a.admission.admitOffer(offerA));
        QVERIFY(!a.admission.admitOffer(offerB));
        a.woken.clear();
        a.admission.queueFullHandshake(offerA);
        QCOMPARE(a.woken, std::vector<size_t>{2});
        QVERIFY(a.mayGoNow(offerB));
        QVERIFY(!a.mayGoNow(offerA));
        QVERIFY(a.admission.admitOffer(offerB));
        // The share's room, once free, goes to A as the first full handshake that waits.
        a.woken.clear();
        a.admission.forget(host);
        QCOMPARE(a.woken, std::vector<size_t>{1});
        QVERIFY(a.admission.admitFullHandshake(offerA));
    }
};

QTEST_GUILESS_MAIN(TestIntakeAdmission)
#include "tst_intake_admission.moc"
