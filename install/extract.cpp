/*
 * Opens 7z archives through the archive library to extract or list them, or runs the console tool
 * instead. Extraction opens the archive, then checks every item path and sums the stated sizes
 * against free room before anything is written. It then extracts all items through
 * CArchiveExtractCallback into an OutputTree and folds the library's result, the job's stop and
 * the callback's error count into one Status. The library is loaded per call, and every library
 * object is held in a Ref inside ExtractWith or ListWith, so each is released before the library
 * unloads.
 */
#include "install/extract.h"

#include <cerrno>
#include <sys/stat.h>

#include "install/archive_callbacks.h"
#include "install/file_streams.h"
#include "card/item_path.h"
#include "install/output_tree.h"
#include "install/seven_zip_library.h"
#include "install/unpack_room.h"
#include "platform/free_space.h"
#include "platform/debug_trace.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/embedded_files.h"

namespace kest {

using namespace sevenzip;

namespace {

// How far into the file the library looks for the 7z signature: 8 MiB, enough for the
// self-extracting stubs that packages may carry in front of the archive.
constexpr uint64_t kMaxCheckStartPosition = uint64_t{1} << 23;

bool IsFile(const std::string& path) {
  struct stat st {};
  // Empty paths are refused before stat, and only a regular file counts, so a folder of that name
  // makes the file be written again.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Releases a library object when the scope ends (and before the library is unloaded).
template <typename T>
class Ref final {
 public:
  explicit Ref(T* object) : object_(object) {}
  ~Ref() {
    // A null object from a failed MakeObject is skipped.
    if (object_) object_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return object_; }
  T* get() const { return object_; }

 private:
  T* object_;
};

// Our own objects start at a count of 0; this takes the first reference.
template <typename T, typename... Args>
T* MakeObject(Args&&... args) {
  // nothrow turns out of memory into a null pointer, which every caller checks.
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object) object->AddRef();
  return object;
}

// Every item path, checked before anything is written: one bad path refuses the archive. The
// items' stated sizes go into `room` on the way.
Status CheckItems(const SevenZipLibrary& library, IInArchive* archive, ExtractReport& report,
                  UnpackRoom& room) {
  const Error unreadable{0, "the archive's headers cannot be read"};
  uint32_t count = 0;
  // A count that cannot be read refuses the archive like unreadable headers.
  if (archive->GetNumberOfItems(&count) != S_OK) return unreadable;
  for (uint32_t i = 0; i < count; ++i) {
    PropertyValue path(library);
    PropertyValue folder(library);
    PropertyValue size(library);
    if (archive->GetProperty(i, kpidPath, path.get()) != S_OK ||
        archive->GetProperty(i, kpidIsDir, folder.get()) != S_OK ||
        archive->GetProperty(i, kpidSize, size.get()) != S_OK) {
      return unreadable;
    }
    // Only a true boolean marks a folder; every other item is added as a file with UnsignedValue
    // of its size property.
    if (folder->vt == VT_BOOL && folder->boolVal != 0) {
      room.AddFolder();
    } else {
      room.AddFile(UnsignedValue(*size.get()));
    }
    if (path->vt != VT_BSTR) continue;  // no path: written as "[Content]"
    std::string text = BstrToUtf8(path->bstrVal);
    // The first unsafe path stops the walk, so later items are neither checked nor counted.
    if (!IsSafeItemPath(text)) {
      report.Error("Unsafe item path: the archive is not extracted", text);
      return Final(Error{0, "unsafe item path " + PrintablePath(text)});
    }
  }
  return Ok();
}

Status ExtractWith(const SevenZipLibrary& library, const std::string& archive_path,
                   const std::string& folder, JobControl& job, ExtractReport& report,
                   UnpackAtStop at_stop) {
  Expected<IInArchive*> made = library.CreateArchive();
  if (!made) {
    KEST_TRACE("%s\r\n", made.error().message.c_str());
    return made.error();
  }
  // The Refs are destroyed in reverse order on return, so the open callback and the stream are
  // released before the archive.
  Ref<IInArchive> archive(*made);
  Ref<CInFileStream> stream(MakeObject<CInFileStream>());
  if (!stream.get() || !stream->Open(archive_path)) {
    return Error{0, "cannot read the package " + archive_path};
  }
  Ref<CArchiveOpenCallback> open_callback(MakeObject<CArchiveOpenCallback>(library, report));
  if (!open_callback.get()) return Error{ENOMEM, "out of memory"};
  // On a failed open the function returns without Close; Close is reached only for an opened
  // archive.
  if (archive->Open(stream.get(), &kMaxCheckStartPosition, open_callback.get()) != S_OK) {
    return Error{0, "no 7z archive the library can read (damaged, or encrypted headers)"};
  }
  UnpackRoom room(folder);
  // The room check needs every size, so it runs only after every path has passed.
  Status status = CheckItems(library, archive.get(), report, room);
  if (status) status = room.Check();
  if (status) {
    // The output folder is opened only now, so a refused archive leaves nothing on disk.
    Expected<OutputTree> tree = OutputTree::Open(folder);
    if (!tree) {
      report.Error("Can not create output folder", folder);
      status = tree.error();
    } else {
      Ref<CArchiveExtractCallback> callback(
          MakeObject<CArchiveExtractCallback>(library, report, job, at_stop));
      if (!callback.get()) {
        status = Error{ENOMEM, "out of memory"};
      } else {
        // tree lives until this block ends, outliving the extraction as Init requires.
        callback->Init(archive.get(), &tree.value(), folder);
        // A null index list with a count of 0xFFFFFFFF asks for every item; the 0 turns test mode
        // off.
        HRESULT result = archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.get());
        // Tested first, so an abort by the job reads as stopped whatever the volume holds.
        if (result != S_OK && callback->ended_at_stop()) {
          status = Error{ECANCELED, "stopped"};
        } else if (result == ResultFromErrno(ENOSPC) || result == ResultFromErrno(EDQUOT) ||
            (result != S_OK && VolumeIsFull(folder))) {
          status = room.OutOfRoom();
        } else if (result != S_OK) {
          status = Error{0, Format("the archive could not be unpacked (result 0x%08x)",
                                   static_cast<unsigned>(result))};
        } else if (callback->error_count() != 0) {
          status = Error{0, "the archive is damaged (an item failed its check)"};
        }
      }
    }
  }
  // Reached on every path after a successful open, including refusals.
  archive->Close();
  return status;
}

// The library that start-up wrote, written again from the resource when the file is gone.
Expected<SevenZipLibrary> LoadTheLibrary() {
  std::string library_path = SevenZipDllPath();
  // Written again only when the recorded path is no regular file; if writing fails, the old path
  // is still tried and Load reports the error.
  if (!IsFile(library_path)) {
    std::string written = WriteEmbeddedResource("DLL", 208, "7z.so");
    if (!written.empty()) {
      SetSevenZipDllPath(written);
      library_path = written;
    }
  }
  return SevenZipLibrary::Load(library_path);
}

// The attribute word's marks of a link: a reparse point (how Windows archivers store links
// and junctions), or a Unix mode of a symbolic link in the high half (0x8000 marks that half).
constexpr uint32_t kReparsePoint = 0x400;
constexpr uint32_t kUnixExtension = 0x8000;

// A reparse bit alone marks a link; otherwise the high half must hold a link mode, e.g. 0xA1FF8000
// has 0x8000 set and a high half 0xA1FF, whose file type is a symbolic link.
bool AttributesMarkALink(uint32_t attributes) {
  if (attributes & kReparsePoint) return true;
  return (attributes & kUnixExtension) && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

Expected<std::vector<ArchiveItem>> ListWith(const SevenZipLibrary& library,
                                            const std::string& file, uint64_t offset,
                                            uint64_t size) {
  const Error unreadable{0, "no 7z archive the library can read"};
  Expected<IInArchive*> made = library.CreateArchive();
  if (!made) return made.error();
  Ref<IInArchive> archive(*made);
  Ref<CInFileStream> stream(MakeObject<CInFileStream>());
  if (!stream.get() || !stream->OpenRange(file, offset, size)) {
    return Error{0, "cannot read " + file};
  }
  // Listing prints nothing: the report goes to an output that discards it.
  ExtractReport report(DiscardUnpackOutput());
  Ref<CArchiveOpenCallback> open_callback(MakeObject<CArchiveOpenCallback>(library, report));
  if (!open_callback.get()) return unreadable;
  if (archive->Open(stream.get(), &kMaxCheckStartPosition, open_callback.get()) != S_OK) {
    return unreadable;
  }
  std::vector<ArchiveItem> items;
  uint32_t count = 0;
  bool ok = archive->GetNumberOfItems(&count) == S_OK;
  // The first failed property read ends the loop, and the whole list is then dropped for an error.
  for (uint32_t i = 0; ok && i < count; ++i) {
    ArchiveItem item;
    PropertyValue path(library);
    PropertyValue folder(library);
    PropertyValue attributes(library);
    PropertyValue size(library);
    ok = archive->GetProperty(i, kpidPath, path.get()) == S_OK &&
         archive->GetProperty(i, kpidIsDir, folder.get()) == S_OK &&
         archive->GetProperty(i, kpidAttrib, attributes.get()) == S_OK &&
         archive->GetProperty(i, kpidSize, size.get()) == S_OK;
    if (!ok) break;
    // Items without a BSTR path keep an empty path.
    if (path->vt == VT_BSTR) item.path = BstrToUtf8(path->bstrVal);
    item.is_folder = folder->vt == VT_BOOL && folder->boolVal != 0;
    item.is_link = attributes->vt == VT_UI4 && AttributesMarkALink(attributes->ulVal);
    item.size = UnsignedValue(*size.get());
    items.push_back(std::move(item));
  }
  archive->Close();
  if (!ok) return unreadable;
  return items;
}

}  // namespace

Expected<std::vector<ArchiveItem>> ListArchive(const std::string& file, uint64_t offset,
                                               uint64_t size) {
  Expected<SevenZipLibrary> library = LoadTheLibrary();
  if (!library) return library.error();
  // Every object made here is released inside ListWith, before the library goes.
  return ListWith(library.value(), file, offset, size);
}

Status Extract7ZWithLibrary(const std::string& archive, const std::string& folder, JobControl& job,
                            UnpackOutput& output, UnpackAtStop at_stop) {
  Expected<SevenZipLibrary> library = LoadTheLibrary();
  if (!library) {
    KEST_TRACE("%s\r\n", library.error().message.c_str());
    return library.error();
  }
  // Every object made here is released inside ExtractWith, before the library goes.
  ExtractReport report(output);
  return ExtractWith(library.value(), archive, folder, job, report, at_stop);
}

Status Extract7ZWithTool(const std::string& archive, const std::string& folder) {
  std::string tool = SevenZipExePath();
  // Same recovery as for the library; an empty path after it means there is no tool to run.
  if (!IsFile(tool)) {
    std::string written = WriteEmbeddedResource("EXE", 140, "7z");
    if (!written.empty()) {
      SetSevenZipExePath(written);
      tool = written;
    }
  }
  if (tool.empty()) return Error{0, "the 7-Zip tool cannot be written"};
  // Quiet: its text is not for the user ("System ERROR: errno=28"); what it means is.
  Expected<int> status = platform::RunAndWait(
      {tool, "x", archive, "-o" + folder, "-y", "-bso0", "-bsp0"}, {.quiet = true});
  if (!status) {
    KEST_TRACE("%s\r\n", status.error().message.c_str());
    return status.error();
  }
  // The tool's exit status 1 means warnings only, so it counts as success.
  if (*status == 0 || *status == 1) return Ok();
  // Any other status on a full volume is reported as running out of room, with ENOSPC.
  if (VolumeIsFull(folder)) return Error{ENOSPC, "the temporary folder filled up"};
  return Error{0, Format("the 7-Zip tool could not unpack an archive of the package "
                         "(status %d)",
                         *status)};
}

}  // namespace kest
