#include "keep/chain_plan.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "common/files.h"
#include "engine/archive/packed_names.h"
#include "engine/archive/zip_reader.h"
#include "engine/repository.h"
#include "restore/loaded_point.h"

namespace pellmar {

namespace {

using archive::PackedNames;
using archive::ZipMember;
using archive::ZipReader;

// One name an archive holds a member under (its stored name, and its
// display name when that differs: a restore finds it by either).
struct Held {
    std::uint32_t name = 0;
    std::uint32_t crc = 0;
    std::uint32_t member = 0;
    bool folder = false;
    bool operator<(const Held& o) const {
        return std::tie(name, member) < std::tie(o.name, o.member);
    }
};

class Planner {
  public:
    Planner(const std::string& data, const std::vector<std::string>& names, std::vector<bool> keep,
            ProgressObserver& observer)
        : data_(data),
          names_(names),
          keep_(std::move(keep)),
          observer_(observer),
          runLog_(RunLogName(NameOf(FolderOf(data)))) {}

    // One pass over the chain; false when a dropped point had to be kept
    // (the pass is then made again with it kept).
    bool Pass(ChainPlan& plan);

  private:
    void Index(std::size_t i, const ZipReader& reader);
    // The newest archive up to `upTo` holding the name (a file of that CRC,
    // or a folder entry), and the member there; false when none does.
    bool Supplier(std::size_t upTo, std::uint32_t name, bool folder, std::uint32_t crc,
                  std::size_t& archive, std::uint32_t& member) const;
    void Need(std::size_t point, const std::string& key, bool folder, std::uint32_t crc);
    bool Holds(std::size_t archive, std::uint32_t name) const;

    const std::string& data_;
    const std::vector<std::string>& names_;
    std::vector<bool> keep_;
    ProgressObserver& observer_;
    const std::string runLog_;
    PackedNames packed_;
    std::vector<std::vector<Held>> index_;
    std::vector<std::size_t> nextKept_;
    std::vector<std::vector<bool>> moving_;  // per donor, per member
    // Per donor, per member: its stored name and its display name (kNone
    // when the same).
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> memberNames_;
    std::vector<MemberMove> moves_;
};

void Planner::Index(std::size_t i, const ZipReader& reader) {
    std::vector<Held>& held = index_[i];
    const std::vector<ZipMember>& members = reader.Members();
    held.reserve(members.size());
    const bool donor = !keep_[i];
    if (donor) {
        moving_[i].assign(members.size(), false);
        memberNames_[i].assign(members.size(), {PackedNames::kNone, PackedNames::kNone});
    }
    for (std::uint32_t j = 0; j < members.size(); ++j) {
        const ZipMember& m = members[j];
        // The point's own catalogue and log never move.
        if (!m.isDirectory &&
            (m.rawName == kDirTableName || m.rawName == kFileTableName || m.rawName == runLog_))
            continue;
        const std::uint32_t raw = packed_.Add(m.rawName);
        held.push_back({raw, m.crc, j, m.isDirectory});
        std::uint32_t shown = PackedNames::kNone;
        if (m.name != m.rawName) {
            shown = packed_.Add(m.name);
            held.push_back({shown, m.crc, j, m.isDirectory});
        }
        if (donor)
            memberNames_[i][j] = {raw, shown};
    }
    std::sort(held.begin(), held.end());
}

bool Planner::Supplier(std::size_t upTo, std::uint32_t name, bool folder, std::uint32_t crc,
                       std::size_t& archive, std::uint32_t& member) const {
    for (std::size_t j = upTo + 1; j-- > 0;) {
        const std::vector<Held>& held = index_[j];
        auto it = std::lower_bound(held.begin(), held.end(), Held{name, 0, 0, false});
        // Several members may share a name: the first of the archive's
        // order that fits counts, as the structure restore takes it.
        for (; it != held.end() && it->name == name; ++it) {
            if (it->folder != folder || (!folder && it->crc != crc))
                continue;
            archive = j;
            member = it->member;
            return true;
        }
    }
    return false;
}

bool Planner::Holds(std::size_t archive, std::uint32_t name) const {
    const std::vector<Held>& held = index_[archive];
    auto it = std::lower_bound(held.begin(), held.end(), Held{name, 0, 0, false});
    return it != held.end() && it->name == name;
}

void Planner::Need(std::size_t point, const std::string& key, bool folder, std::uint32_t crc) {
    const std::uint32_t name = packed_.Find(key);
    if (name == PackedNames::kNone)
        return;  // no archive holds it: nothing to keep
    std::size_t from = 0;
    std::uint32_t member = 0;
    if (!Supplier(point, name, folder, crc, from, member) || keep_[from])
        return;
    if (moving_[from][member])
        return;
    moving_[from][member] = true;
    moves_.push_back(
        {static_cast<std::uint32_t>(from), member, static_cast<std::uint32_t>(nextKept_[from])});
}

bool Planner::Pass(ChainPlan& plan) {
    const std::size_t n = names_.size();
    std::size_t lastKept = n;
    for (std::size_t i = n; i-- > 0;)
        if (keep_[i]) {
            lastKept = i;
            break;
        }
    plan.keep = keep_;
    plan.moves.clear();
    if (lastKept == n)
        return true;  // nothing kept: the caller drops the whole chain
    nextKept_.assign(n, n);
    for (std::size_t i = lastKept + 1, next = n; i-- > 0;) {
        nextKept_[i] = next;
        if (keep_[i])
            next = i;
    }
    // Nothing dropped before the last kept point: nothing needs to move.
    if (std::all_of(keep_.begin(), keep_.begin() + static_cast<std::ptrdiff_t>(lastKept),
                    [](bool k) { return k; }))
        return true;

    packed_ = PackedNames();
    index_.assign(lastKept + 1, {});
    moving_.assign(lastKept + 1, {});
    memberNames_.assign(lastKept + 1, {});
    moves_.clear();
    for (std::size_t i = 0; i <= lastKept; ++i) {
        CheckStop(observer_);
        const std::string path = JoinPath(data_, names_[i]);
        observer_.ShowStatus(path);
        ZipReader reader(path);
        Index(i, reader);
        if (!keep_[i])
            continue;
        const LoadedPoint point = LoadedPoint::FromReader(reader);
        for (const PointFile& f : point.Files())
            if (f.held)
                Need(i, point.RelativePath(f), false, f.crc);
        for (std::size_t node = 1; node < point.Tree().Size(); ++node)
            Need(i, point.RelativeFolder(static_cast<int>(node)) + "/", true, 0);
    }

    // A receiver must not hold a name it is sent, nor be sent one twice.
    std::vector<bool> promote(n, false);
    {
        std::vector<std::unordered_set<std::uint32_t>> incoming(n);
        for (const MemberMove& mv : moves_) {
            const auto [raw, shown] = memberNames_[mv.from][mv.member];
            for (std::uint32_t name : {raw, shown})
                if (name != PackedNames::kNone &&
                    (Holds(mv.to, name) || !incoming[mv.to].insert(name).second))
                    promote[mv.from] = true;
        }
    }
    if (std::any_of(promote.begin(), promote.end(), [](bool p) { return p; })) {
        for (std::size_t i = 0; i < n; ++i)
            if (promote[i])
                keep_[i] = true;
        return false;
    }
    std::sort(moves_.begin(), moves_.end(), [](const MemberMove& a, const MemberMove& b) {
        return std::tie(a.to, a.from, a.member) < std::tie(b.to, b.from, b.member);
    });
    plan.moves = std::move(moves_);
    return true;
}

}  // namespace

ChainPlan PlanChain(const std::string& dataFolder, const std::vector<std::string>& names,
                    std::vector<bool> keep, ProgressObserver& observer) {
    Planner planner(dataFolder, names, std::move(keep), observer);
    ChainPlan plan;
    // Each pass that fails keeps one more point: it ends.
    while (!planner.Pass(plan)) {
    }
    observer.ShowStatus("");
    return plan;
}

}  // namespace pellmar
