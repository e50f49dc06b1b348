/*
 * Serves the archive library's callbacks while an archive is opened and extracted. ExtractReport
 * serializes status lines and progress to the caller's output, and PasswordSource answers both
 * callbacks' password requests. For extraction, Init comes first. Then, for each item, the library
 * calls GetStream, PrepareOperation and, after writing through the handed-out stream,
 * SetOperationResult, which finishes the file with its time and attributes and counts item errors.
 * SetCompleted runs the job's pause and stop checkpoint between pieces of work.
 */
#include "install/archive_callbacks.h"

#include <cstdio>

#include "card/item_path.h"
#include "platform/file_attributes.h"
#include "platform/text.h"

namespace kest {

using namespace sevenzip;

namespace {

// Attribute words of items archived on Linux carry the Unix mode in their high half (0x8000
// marks it); only the low 14 bits are Windows attributes.
uint32_t WindowsAttributes(uint32_t attributes) {
  // A word at or above 0x10000000 is cut to its low 14 bits, e.g. 0x81A40021 gives 0x21; a smaller
  // word passes unchanged.
  return attributes >= 0x10000000u ? attributes & 0x3FFFu : attributes;
}

}  // namespace

// One lock per sink call, so lines written from the library's threads never interleave.
void ExtractReport::Line(const std::string& text) {
  std::lock_guard lock(mutex_);
  output_.Line(text);
}

void ExtractReport::Error(const std::string& message, const std::string& path) {
  // Goes through Line, so it takes the same lock; the path is made printable before it is shown.
  Line("Error: \n" + message + "\n" + PrintablePath(path) + "\n");
}

void ExtractReport::Progress(uint64_t completed, uint64_t total) {
  std::lock_guard lock(mutex_);
  output_.Progress(completed, total);
}

// Numbers outside 1 to 8, including 0, give the empty text that callers test with *text.
const char* OperationResultText(int32_t result) {
  switch (result) {
    case 1: return "Unsupported Method";
    case 2: return "Data Error";
    case 3: return "CRC Failed";
    case 4: return "Unavailable data";
    case 5: return "Unexpected end of data";
    case 6: return "There are some data after the end of the payload data";
    case 7: return "Is not archive";
    case 8: return "Headers Error";
    default: return "";
  }
}

// ---- PasswordSource ----

void PasswordSource::Set(const std::string& password) {
  // Converted to UTF-16 once here, the form Answer hands to the library's allocator.
  defined_ = true;
  password_ = Utf8ToUtf16(password);
}

HRESULT PasswordSource::Answer(const SevenZipLibrary& library, BSTR* out) const {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // With no password set, the request aborts the open or the extraction and reports why.
  if (!defined_) {
    report_.Line("Error: \nPassword is not defined\n");
    return E_ABORT;
  }
  // The library frees the string: it must come from the library's own allocator.
  *out = library.AllocString(password_);
  // A null string from the library's allocator means it had no memory.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- CArchiveOpenCallback ----

HRESULT CArchiveOpenCallback::QueryInterface(const GUID* iid, void** out) {
  // Only IUnknown and the password interface are offered; any other request clears *out and is
  // refused.
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // IUnknown is handed out through the IArchiveOpenCallback base, so both interfaces share one
  // identity.
  if (SameGuid(iid, IID_IUnknown)) return HandOut(static_cast<IArchiveOpenCallback*>(this), out);
  if (SameGuid(iid, IID_ICryptoGetTextPassword)) {
    return HandOut(static_cast<ICryptoGetTextPassword*>(this), out);
  }
  return E_NOINTERFACE;
}

uint32_t CArchiveOpenCallback::AddRef() { return refs_.Add(); }

uint32_t CArchiveOpenCallback::Release() { return ReleaseReference(this, refs_); }

// Open progress is ignored; returning S_OK lets the open go on.
HRESULT CArchiveOpenCallback::SetTotal(const uint64_t*, const uint64_t*) { return S_OK; }
HRESULT CArchiveOpenCallback::SetCompleted(const uint64_t*, const uint64_t*) { return S_OK; }

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
  return Guarded([&] { return password_.Answer(library_, password); });
}

// ---- CArchiveExtractCallback ----

CArchiveExtractCallback::~CArchiveExtractCallback() {
  // Drops the current item's stream and the archive reference taken in Init.
  ReleaseStream();
  if (archive_) archive_->Release();
}

void CArchiveExtractCallback::Init(IInArchive* archive, OutputTree* tree,
                                   const std::string& directory) {
  std::lock_guard lock(mutex_);
  error_count_ = 0;
  // The new archive is referenced before the old one is released, so passing the same archive
  // again cannot drop its count to zero in between.
  if (archive) archive->AddRef();
  if (archive_) archive_->Release();
  archive_ = archive;
  tree_ = tree;
  directory_path_ = directory;
  // The separator makes disk_path_ the folder plus the item path: "out" and "a/b.txt" give
  // "out/a/b.txt".
  if (!directory_path_.empty() && directory_path_.back() != '/' &&
      directory_path_.back() != '\\') {
    directory_path_ += '/';
  }
}

uint64_t CArchiveExtractCallback::error_count() const {
  std::lock_guard lock(mutex_);
  return error_count_;
}

HRESULT CArchiveExtractCallback::QueryInterface(const GUID* iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (SameGuid(iid, IID_IUnknown)) {
    return HandOut(static_cast<IArchiveExtractCallback*>(this), out);
  }
  if (SameGuid(iid, IID_ICryptoGetTextPassword)) {
    return HandOut(static_cast<ICryptoGetTextPassword*>(this), out);
  }
  return E_NOINTERFACE;
}

uint32_t CArchiveExtractCallback::AddRef() { return refs_.Add(); }

uint32_t CArchiveExtractCallback::Release() { return ReleaseReference(this, refs_); }

HRESULT CArchiveExtractCallback::SetTotal(uint64_t total) {
  std::lock_guard lock(mutex_);
  // Kept for SetCompleted, which reports progress against it.
  total_ = total;
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const uint64_t* complete) {
  // A checkpoint of the job: the library is between two pieces of its work.
  return Guarded([&] {
    // A null pointer means no progress figure, so only the checkpoint runs.
    if (complete) {
      uint64_t total = 0;
      {
        std::lock_guard lock(mutex_);
        // Copied under the lock so the progress report is made without holding it.
        total = total_;
      }
      report_.Progress(*complete, total);
    }
    // Blocks while the job is paused, which holds the whole extraction.
    job_.WaitWhilePaused();
    // With kFinish a stop is ignored and extraction runs to its end; with kEnd the flag lets the
    // caller tell this abort from a failure.
    if (at_stop_ == UnpackAtStop::kEnd && job_.StopRequested()) {
      ended_at_stop_.store(true);
      return E_ABORT;
    }
    return S_OK;
  });
}

void CArchiveExtractCallback::ReleaseStream() {
  if (out_stream_) out_stream_->Release();
  out_stream_ = nullptr;
}

HRESULT CArchiveExtractCallback::GetStream(uint32_t index, ISequentialOutStream** out,
                                           int32_t ask_mode) {
  return Guarded([&] {
    // The lock covers all of GetStreamLocked, as the library may call from a worker thread while
    // another callback runs.
    std::lock_guard lock(mutex_);
    return GetStreamLocked(index, out, ask_mode);
  });
}

HRESULT CArchiveExtractCallback::ReadItemProperties(uint32_t index) {
  {
    PropertyValue value(library_);
    // Attributes are optional: empty leaves them undefined, so no mode is set later; any type
    // other than a 32-bit word fails the item.
    HRESULT result = archive_->GetProperty(index, kpidAttrib, value.get());
    if (result != S_OK) return result;
    if (value->vt == VT_EMPTY) {
      attributes_ = 0;
      attributes_defined_ = false;
    } else if (value->vt == VT_UI4) {
      attributes_ = value->ulVal;
      attributes_defined_ = true;
    } else {
      return E_FAIL;
    }
  }
  {
    PropertyValue value(library_);
    HRESULT result = archive_->GetProperty(index, kpidIsDir, value.get());
    if (result != S_OK) return result;
    if (value->vt == VT_EMPTY) {
      // An item with no folder property is written as a file.
      is_folder_ = false;
    } else if (value->vt == VT_BOOL) {
      is_folder_ = value->boolVal != 0;
    } else {
      return E_FAIL;
    }
  }
  {
    PropertyValue value(library_);
    HRESULT result = archive_->GetProperty(index, kpidMTime, value.get());
    if (result != S_OK) return result;
    if (value->vt == VT_EMPTY) {
      // Without a stored time, Finish gets a null time.
      time_defined_ = false;
    } else if (value->vt == VT_FILETIME) {
      modification_time_ = value->filetime;
      time_defined_ = true;
    } else {
      return E_FAIL;
    }
  }
  {
    // Read for its type check only, as the size is not needed to write the item.
    PropertyValue value(library_);
    HRESULT result = archive_->GetProperty(index, kpidSize, value.get());
    if (result != S_OK) return result;
    VARTYPE vt = value->vt;
    if (vt != VT_EMPTY && vt != VT_UI1 && vt != VT_UI2 && vt != VT_UI4 && vt != VT_UI8) {
      return E_FAIL;
    }
  }
  return S_OK;
}

HRESULT CArchiveExtractCallback::GetStreamLocked(uint32_t index, ISequentialOutStream** out,
                                                 int32_t ask_mode) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // The previous item's stream is dropped first, whether or not its SetOperationResult came.
  ReleaseStream();
  if (!archive_ || !tree_) return E_FAIL;
  {
    PropertyValue path(library_);
    HRESULT result = archive_->GetProperty(index, kpidPath, path.get());
    if (result != S_OK) return result;
    // An item without a stored path is written under the name "[Content]".
    if (path->vt == VT_EMPTY) {
      item_path_ = "[Content]";
    } else if (path->vt == VT_BSTR) {
      item_path_ = BstrToUtf8(path->bstrVal);
    } else {
      return E_FAIL;
    }
  }
  // Test and skip modes get no stream; the path is still kept for PrepareOperation's line.
  if (ask_mode != kAskExtract) return S_OK;
  if (HRESULT result = ReadItemProperties(index); result != S_OK) return result;

  // Set before the safety check so the error line can name the would-be file.
  disk_path_ = directory_path_ + item_path_;
  std::vector<std::string> parts = SplitItemPath(item_path_);
  // The archive's paths were checked before extraction began; a path that still climbs out
  // (the library answering differently now) stops the extraction here.
  if (!IsSafeItemPath(item_path_)) {
    report_.Error("Can not open output file", disk_path_);
    return E_ABORT;
  }
  // Folders get no stream, so SetOperationResult finds out_stream_ null and applies no time or
  // mode.
  if (is_folder_) {
    // A folder that cannot be made (a file or a link of that name is in the way) is not an
    // error by itself: the items inside it fail when they are opened.
    tree_->MakeFolders(parts, parts.size());
    return S_OK;
  }
  UniqueFd file;
  // Either failure aborts the whole extraction, not just this item, after an error line naming the
  // file.
  switch (tree_->CreateFile(parts, &file)) {
    case OutputTree::FileResult::Opened:
      break;
    case OutputTree::FileResult::CannotDelete:
      report_.Error("Can not delete output file", disk_path_);
      return E_ABORT;
    case OutputTree::FileResult::CannotOpen:
      report_.Error("Can not open output file", disk_path_);
      return E_ABORT;
  }
  // The new stream starts with no references; this AddRef is the callback's own, dropped in
  // ReleaseStream.
  auto* stream = new COutFileStream();
  stream->AddRef();
  stream->Attach(std::move(file), &job_);
  out_stream_ = stream;
  return HandOut(static_cast<ISequentialOutStream*>(stream), reinterpret_cast<void**>(out));
}

HRESULT CArchiveExtractCallback::PrepareOperation(int32_t ask_mode) {
  return Guarded([&] {
    std::lock_guard lock(mutex_);
    // Remembered for SetOperationResult, which applies attributes only to extracted items.
    extract_mode_ = ask_mode == kAskExtract;
    // The labels share a width of twelve so paths line up; an unknown mode gets no label.
    const char* label = ask_mode == kAskExtract ? "Extracting  "
                        : ask_mode == kAskTest  ? "Testing     "
                        : ask_mode == kAskSkip  ? "Skipping    "
                                                : "";
    report_.Line(label + PrintablePath(item_path_));
    return S_OK;
  });
}

HRESULT CArchiveExtractCallback::SetOperationResult(int32_t result) {
  return Guarded([&]() -> HRESULT {
    std::lock_guard lock(mutex_);
    // A non-zero result counts against the item but extraction goes on; ExtractWith turns a
    // non-zero count into a damaged-archive error.
    if (result != 0) {
      ++error_count_;
      const char* text = OperationResultText(result);
      // A known code prints its text, else its number: 3 prints "  :  Error : CRC Failed", 42
      // prints "  :  Error #42".
      report_.Line(*text ? std::string("  :  Error : ") + text
                             : "  :  Error #" + std::to_string(result));
    }
    if (out_stream_) {
      // Only the read-only bit can be expressed in a Linux mode. Folder items keep their
      // mode: a read-only folder means nothing to writers on Windows but would stop every
      // later item from being written into it here.
      bool set_attributes = extract_mode_ && attributes_defined_;
      int error = out_stream_->Finish(time_defined_ ? &modification_time_ : nullptr,
                                      set_attributes, WindowsAttributes(attributes_));
      ReleaseStream();
      // The stream is released even when finishing failed; the errno becomes the HRESULT that
      // ExtractWith compares with ENOSPC and EDQUOT.
      if (error != 0) return ResultFromErrno(error);
    }
    // Ends the item's status line.
    report_.Line("\n");
    return S_OK;
  });
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  return Guarded([&] { return password_.Answer(library_, password); });
}

}  // namespace kest
