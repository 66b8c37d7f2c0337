/*
 * Builds the in-memory view of one backup point from its archive. ReadPointCatalogue streams the
 * directory and file tables out of their archive members and decodes them. FromCatalogue turns the
 * result into a DirTree plus a flat file list grouped by tree node, which FilesOf and FindFile
 * search. PointInfoText writes a point's date and time as text lines, and LoadedPointArchive reads
 * that text back into the archive path under the session's Data folder.
 */
#include "restore/loaded_point.h"

#include <cstdio>

#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/text.h"
#include "engine/archive/zip_reader.h"
#include "restore/backup_points.h"
#include "scan/catalogue_codec.h"
#include "scan/catalogue_tables.h"
#include "store/dda_storage.h"

namespace pellmar {

namespace {

std::string TwoDigits(unsigned v) {
    char buf[8];
    // v % 100 keeps two digits: 7 gives "07" and 123 gives "23".
    std::snprintf(buf, sizeof buf, "%02u", v % 100);
    return buf;
}

}  // namespace

LoadedPoint LoadedPoint::FromArchive(const std::string& archivePath) {
    CatalogueData data;
    {
        // The member list of a first run's archive is as big as the point
        // itself: it is let go before the point is built from the tables.
        archive::ZipReader reader(archivePath);
        // The block closes the reader before FromCatalogue runs, which needs only the path.
        data = ReadPointCatalogue(reader);
    }
    return FromCatalogue(archivePath, data);
}

LoadedPoint LoadedPoint::FromReader(const archive::ZipReader& reader) {
    return FromCatalogue(reader.Path(), ReadPointCatalogue(reader));
}

CatalogueData LoadedPoint::ReadPointCatalogue(const archive::ZipReader& reader) {
    const archive::ZipMember* dirs = reader.FindFromEnd(kDirTableFile);
    const archive::ZipMember* files = reader.FindFromEnd(kFileTableFile);
    // Both tables must be present as non-directory members, otherwise the point counts as having
    // no catalogue.
    if (!dirs || !files || dirs->isDirectory || files->isDirectory)
        throw Error(Message(Msg::RestoreNoCatalogue, {reader.Path()}));
    CatalogueData data;
    try {
        // The tables stream out of the archive: the file table of a million
        // rows is hundreds of megabytes, its rows in memory a fraction.
        archive::MemberStream dirStream(reader, *dirs), fileStream(reader, *files);
        // Each table is read through a ForwardStorage that pulls straight from its member stream,
        // named by the archive path joined with the table name. The lambdas capture the streams by
        // reference, so the storages must not outlive this block.
        auto storage = [&](archive::MemberStream& stream, const char* table) {
            return std::make_unique<ForwardStorage>(
                [&stream](uint8_t* into, std::size_t size) { return stream.Read(into, size); },
                stream.Size(), JoinPath(reader.Path(), table));
        };
        data =
            ReadCatalogue(storage(dirStream, kDirTableFile), storage(fileStream, kFileTableFile));
        // What the tables did not need is still checked against the CRC.
        dirStream.Finish();
        fileStream.Finish();
    } catch (const Error& e) {
        throw Error(Message(Msg::RestoreCatalogueUnreadable, {reader.Path(), e.what()}));
    }
    return data;
}

LoadedPoint LoadedPoint::FromCatalogue(std::string archivePath, const CatalogueData& catalogue) {
    LoadedPoint p;
    p.archivePath_ = std::move(archivePath);
    p.tree_ = DirTree::Build(catalogue.dirs,
                             [](std::string_view stored) { return DecodeStoredName(stored); });
    p.byNode_.resize(p.tree_.Size());
    p.files_.reserve(catalogue.files.size());
    // Rows of one folder usually follow each other: the key lookup is
    // repeated only when the key changes.
    const std::string* lastKey = nullptr;
    int node = DirTree::kNone;
    for (const auto& row : catalogue.files) {
        // The key is compared by content; the pointer only remembers the last row's key.
        if (!lastKey || *lastKey != row.key) {
            node = p.tree_.NodeOfNumber(p.tree_.DirNumberOfKey(row.key));
            lastKey = &row.key;
        }
        // Rows whose key maps to no tree node are counted in orphans_ and left out of files_ and
        // byNode_.
        if (node == DirTree::kNone) {
            ++p.orphans_;
            continue;
        }
        // The index is taken before the push_back, so it is the new file's position in files_.
        p.byNode_[static_cast<std::size_t>(node)].push_back(p.files_.size());
        p.files_.push_back({node, DecodeStoredName(row.storedName), row.crc, row.held});
    }
    return p;
}

std::string LoadedPoint::InfoText() const {
    return PointInfoText(NameOf(archivePath_));
}

const std::vector<std::size_t>& LoadedPoint::FilesOf(int node) const {
    // A static empty list serves any node out of range, including kNone.
    static const std::vector<std::size_t> none;
    if (node < 0 || static_cast<std::size_t>(node) >= byNode_.size())
        return none;
    return byNode_[static_cast<std::size_t>(node)];
}

std::string LoadedPoint::FolderText(int node) const {
    std::string folder = tree_.RelativeFolder(node);
    // The root folder gives "", so a root file's path is its bare name; "a/b" gives "a/b/".
    return folder.empty() ? folder : folder + "/";
}

std::string LoadedPoint::RelativePath(const PointFile& file) const {
    return FolderText(file.node) + file.name;
}

const PointFile* LoadedPoint::FindFile(std::string_view relativePath) const {
    // Splits at the last slash: "a/b/c.txt" gives folder "a/b" and name "c.txt"; without a slash
    // the folder is the root.
    auto slash = relativePath.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
    std::string_view name =
        slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
    int node = tree_.FindNodeByPath(folder);
    for (std::size_t i : FilesOf(node))
        if (files_[i].name == name)
            return &files_[i];
    return nullptr;
}

std::string PointInfoText(std::string_view archiveName) {
    std::string text = Text(Msg::BackupInfo) + "\r\n";
    PointDateParts d = PointDate(archiveName);
    // The date lines appear only when PointDate found a positive year; the time line appears only
    // when it is non-empty, and it has no trailing line break.
    if (d.year > 0) {
        text += Text(Msg::YearLabel) + std::to_string(d.year) + "\r\n";
        text += Text(Msg::MonthLabel) + TwoDigits(d.month) + "\r\n";
        text += Text(Msg::DayLabel) + TwoDigits(d.day) + "\r\n";
    }
    std::string time = PointTimeText(archiveName);
    if (!time.empty())
        text += Text(Msg::TimeLabel) + time;
    return text;
}

std::string LoadedPointArchive(std::string_view infoText, const std::string& sessionFolder) {
    std::vector<std::string> lines = SplitAll(infoText, "\r\n");
    if (lines.size() <= 4)
        return {};
    std::string stamp;
    for (int i = 1; i <= 4; ++i)
        stamp += SplitField(lines[static_cast<std::size_t>(i)], ": ", 1);
    std::string name = PointArchiveName(stamp);
    return Trim(JoinPath(JoinPath(sessionFolder, "Data"), name));
}

}  // namespace pellmar
