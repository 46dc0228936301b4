// IntakeAdmission: shares, handshake turns and the order of each address's connections, under one lock.
#include "intakeadmission.h"

#include <algorithm>

namespace {

// Addresses kept after their turns are whole again, before the intake looks for those it can drop.
constexpr size_t kRememberedAddresses = 4096;

} // namespace

// The callback gets the loop number of a waiting hold and is called from wakeAll(), after the lock
// is released.
IntakeAdmission::IntakeAdmission(Wake wake) : m_wake(std::move(wake)) {}

// Every counter and queue goes, so holds from before must be forgotten first: a later forget()
// would subtract from counters that start at zero again. Arrival numbers keep counting up.
void IntakeAdmission::reset(const Limits& limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limits = limits;
    m_addresses.clear();
}

// Only pending connections are limited here, not open ones: with perAddress 2, a third arrival is
// refused while two are pending. The arrival number given here is the hold's place in either queue
// for its whole life.
bool IntakeAdmission::arrive(AdmissionHold& hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Address& state = find(hold.address, Clock::now())->second;
    hold.arrival = ++m_arrivals;
    if (state.pending < m_limits.perAddress) {
        ++state.pending;
        hold.pending = true;
    }
    return hold.pending;
}

bool IntakeAdmission::admitFullHandshake(AdmissionHold& hold)
{
    std::vector<size_t> wakes;
    bool admitted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A repeated call for a turn already held takes no second token.
        if (hold.handshakeUnderWay) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        Address& state = find(hold.address, now)->second;
        // Must precede the checks, which judge the hold as a full handshake and look at that
        // queue.
        goOnInFull(state, hold);
        admitted = isFirst(state.queued, hold) && mayGo(state, hold, now);
        if (admitted) {
            takeRoom(state, hold);
            // The balance has to be worked out before refilled moves to now, or the tokens gained
            // since then would be lost. With 5 per second, a full balance becomes 4, and 4.5 a
            // tenth of a second later.
            state.tokens = tokensAt(state, now) - 1;
            state.refilled = now;
            ++state.handshakesUnderWay;
            hold.handshakeUnderWay = true;
            unqueue(state, hold);
        } else {
            enqueue(state, hold);
        }
        wakeFirst(state, now, wakes);
    }
    // Woken outside the lock, because the mutex is not recursive and a callback that came back
    // into this class would block on it.
    wakeAll(wakes);
    return admitted;
}

// Joins the line without trying for a turn. If the hold is first and may go, wakeFirst() names its
// own loop, which can then ask for admission.
void IntakeAdmission::queueFullHandshake(AdmissionHold& hold)
{
    std::vector<size_t> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        Address& state = find(hold.address, now)->second;
        goOnInFull(state, hold);
        enqueue(state, hold);
        wakeFirst(state, now, wakes);
    }
    wakeAll(wakes);
}

bool IntakeAdmission::admitOffer(AdmissionHold& hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (hold.markedResumption || hold.counted) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    Address& state = find(hold.address, now)->second;
    // Set before the checks and enqueue(), since both choose the queue and the rules by this flag.
    hold.offersResumption = true;
    if (!isFirst(state.offers, hold) || !mayGo(state, hold, now)) {
        enqueue(state, hold);
        return false;
    }
    // The allowance is used first and leaves the hold pending. Once it is full, the offer takes an
    // open place, which mayGo() grants only while no full handshake waits.
    if (state.markedResumptions < m_limits.markedResumptionsPerAddress) {
        ++state.markedResumptions;
        hold.markedResumption = true;
    } else {
        takeRoom(state, hold);
    }
    unqueue(state, hold);
    return true;
}

// Takes an open place without spending a token or a handshake turn. Full handshakes that arrived
// earlier still go first, and a refused hold is not queued here.
bool IntakeAdmission::admitResumption(AdmissionHold& hold)
{
    std::vector<size_t> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (hold.counted) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        Address& state = find(hold.address, now)->second;
        if (!isFirst(state.queued, hold) || state.open >= m_limits.perAddress) {
            return false;
        }
        takeRoom(state, hold);
        // Frees the allowance place that admitOffer() may have given, so the next offer can be
        // woken.
        leaveAllowance(state, hold);
        wakeFirst(state, now, wakes);
    }
    wakeAll(wakes);
    return true;
}

// Gives back only the handshake turn; the open place stays taken until forget(). The flag is read
// before locking, so a hold's calls must not overlap each other.
void IntakeAdmission::endTurn(AdmissionHold& hold)
{
    if (!hold.handshakeUnderWay) {
        return;
    }
    std::vector<size_t> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        Address& state = find(hold.address, now)->second;
        hold.handshakeUnderWay = false;
        --state.handshakesUnderWay;
        wakeFirst(state, now, wakes);
    }
    wakeAll(wakes);
}

// Unlike endTurn(), this also returns the place in the resumption allowance. The connection stays
// counted as open.
void IntakeAdmission::handshakeFinished(AdmissionHold& hold)
{
    if (!hold.handshakeUnderWay && !hold.markedResumption) {
        return;
    }
    std::vector<size_t> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        Address& state = find(hold.address, now)->second;
        if (hold.handshakeUnderWay) {
            hold.handshakeUnderWay = false;
            --state.handshakesUnderWay;
        }
        leaveAllowance(state, hold);
        wakeFirst(state, now, wakes);
    }
    wakeAll(wakes);
}

// The queues store plain pointers to holds, so this must run before a queued hold is destroyed. A
// second call finds every flag cleared and returns at once.
void IntakeAdmission::forget(AdmissionHold& hold)
{
    if (!hold.pending && !hold.counted && !hold.handshakeUnderWay && !hold.markedResumption && !hold.queued) {
        return;
    }
    std::vector<size_t> wakes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = Clock::now();
        const auto found = find(hold.address, now);
        Address& state = found->second;
        // The flags subtract as 0 or 1, so each counter loses exactly what this hold had taken.
        state.pending -= hold.pending;
        state.open -= hold.counted;
        state.handshakesUnderWay -= hold.handshakeUnderWay;
        state.markedResumptions -= hold.markedResumption;
        hold.pending = hold.counted = hold.handshakeUnderWay = hold.markedResumption = false;
        unqueue(state, hold);
        // Comes before dropIdle(), which may erase the entry that state refers to.
        wakeFirst(state, now, wakes);
        dropIdle(found, now);
    }
    wakeAll(wakes);
}

void IntakeAdmission::judge(std::vector<Candidate>& candidates) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    const double whole = std::max(1, m_limits.handshakesPerSecond);
    for (Candidate& candidate : candidates) {
        const AdmissionHold& hold = *candidate.hold;
        const auto found = m_addresses.find(hold.address);
        if (found == m_addresses.end()) {
            // An address without an entry ranks like a fresh one: no connections and a full
            // balance.
            candidate.mayGoNow = false;
            candidate.rank = {0, -whole};
            continue;
        }
        const Address& state = found->second;
        const Queue& queue = hold.offersResumption ? state.offers : state.queued;
        // hold.queued is tested first because it guarantees that the queue has a first entry to
        // look at.
        candidate.mayGoNow = hold.queued && queue.begin()->second == &hold && mayGo(state, hold, now);
        // Smaller ranks mean fewer connections, then more tokens: 2 pending, 1 open and 3.5 tokens
        // give {3, -3.5}.
        candidate.rank = {state.pending + state.open, -tokensAt(state, now)};
    }
}

IntakeAdmission::Addresses::iterator IntakeAdmission::find(const std::string& address, Clock::time_point now)
{
    auto found = m_addresses.find(address);
    if (found == m_addresses.end()) {
        found = m_addresses.emplace(address, Address()).first;
        // A new address starts with a full second's worth of tokens, at least one even when the
        // limit is 0.
        found->second.tokens = std::max(1, m_limits.handshakesPerSecond);
        found->second.refilled = now;
    }
    return found;
}

double IntakeAdmission::tokensAt(const Address& state, Clock::time_point now) const
{
    const double perSecond = std::max(1, m_limits.handshakesPerSecond);
    const double elapsed = std::chrono::duration<double>(now - state.refilled).count();
    // Tokens refill with time up to one second's worth: at 4 per second, a balance of 1 is 3 after
    // half a second and stops at 4. A time before the last refill adds nothing.
    return std::min(perSecond, state.tokens + std::max(0.0, elapsed) * perSecond);
}

// offersResumption must not change while a hold is queued, or unqueue() would search the wrong
// queue and leave its pointer behind.
IntakeAdmission::Queue& IntakeAdmission::queueOf(Address& state, const AdmissionHold& hold)
{
    return hold.offersResumption ? state.offers : state.queued;
}

bool IntakeAdmission::isFirst(const Queue& queue, const AdmissionHold& hold)
{
    // The hold need not be queued itself. With 3 and 7 waiting, arrival 5 is not first, while 3
    // and 2 are.
    return queue.empty() || queue.begin()->first >= hold.arrival;
}

void IntakeAdmission::enqueue(Address& state, AdmissionHold& hold)
{
    if (!hold.queued) {
        // Keyed by arrival, so a hold that queues late still stands ahead of younger ones.
        queueOf(state, hold).emplace(hold.arrival, &hold);
        hold.queued = true;
    }
}

bool IntakeAdmission::mayGo(const Address& state, const AdmissionHold& hold, Clock::time_point now) const
{
    // A hold that already has its open place needs no second one, even at the limit.
    const bool room = hold.counted || state.open < m_limits.perAddress;
    if (hold.offersResumption) {
        // Beyond the allowance, an offer competes for open places and gives way to any waiting
        // full handshake.
        return state.markedResumptions < m_limits.markedResumptionsPerAddress || (room && state.queued.empty());
    }
    return room && state.handshakesUnderWay < std::max(1, m_limits.handshakesPerAddress) && tokensAt(state, now) >= 1;
}

void IntakeAdmission::goOnInFull(Address& state, AdmissionHold& hold)
{
    // An offer to resume that goes on as a full handshake is one like any other from now on: its place in the
    // allowance goes to the next offer, and it waits among the full handshakes.
    if (hold.offersResumption) {
        // Unqueued while the flag still points to the offers queue; only then may it change.
        unqueue(state, hold);
        hold.offersResumption = false;
        leaveAllowance(state, hold);
    }
}

void IntakeAdmission::leaveAllowance(Address& state, AdmissionHold& hold)
{
    if (hold.markedResumption) {
        hold.markedResumption = false;
        --state.markedResumptions;
    }
}

// Moves the connection from pending to open, so the sum that judge() ranks by stays the same for a
// pending hold.
void IntakeAdmission::takeRoom(Address& state, AdmissionHold& hold)
{
    if (hold.counted) {
        return;
    }
    ++state.open;
    hold.counted = true;
    if (hold.pending) {
        --state.pending;
        hold.pending = false;
    }
}

void IntakeAdmission::unqueue(Address& state, AdmissionHold& hold)
{
    if (hold.queued) {
        queueOf(state, hold).erase(hold.arrival);
        hold.queued = false;
    }
}

// Names at most the first hold of each queue. The loop number is copied, so it stays usable after
// the lock is gone, even if the hold is not.
void IntakeAdmission::wakeFirst(const Address& state, Clock::time_point now, std::vector<size_t>& wakes) const
{
    for (const Queue* queue : {&state.queued, &state.offers}) {
        if (!queue->empty() && mayGo(state, *queue->begin()->second, now)) {
            wakes.push_back(queue->begin()->second->loop);
        }
    }
}

bool IntakeAdmission::isIdle(const Address& state, Clock::time_point now) const
{
    // A full balance is required as well: dropping the entry earlier would hand the address a
    // fresh set of tokens through find().
    return state.pending == 0 && state.open == 0 && state.handshakesUnderWay == 0 && state.markedResumptions == 0 &&
           state.queued.empty() && state.offers.empty() &&
           tokensAt(state, now) >= std::max(1, m_limits.handshakesPerSecond);
}

void IntakeAdmission::dropIdle(Addresses::iterator found, Clock::time_point now)
{
    if (isIdle(found->second, now)) {
        m_addresses.erase(found);
    }
    // Addresses that were still refilling at their last forget() stay behind, so a map above 4096
    // entries is swept. Entries in use survive, and the map may remain larger.
    if (m_addresses.size() > kRememberedAddresses) {
        for (auto entry = m_addresses.begin(); entry != m_addresses.end();) {
            entry = isIdle(entry->second, now) ? m_addresses.erase(entry) : std::next(entry);
        }
    }
}

void IntakeAdmission::wakeAll(const std::vector<size_t>& wakes) const
{
    for (const size_t loop : wakes) {
        m_wake(loop);
    }
}
