/*
 * Checks how an error number becomes a message, how a raised error records its place in the
 * source, and how an errno becomes an error number. The site is a segment and an offset: the text
 * prints both in hex, and for a raised error the offset is compared with the source line. The
 * errno cases pair each code with a file operation, since the result can depend on both.
 */
#include "base/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace quillbox {
namespace {

TEST(ErrorsTest, MessagesByNumber) {
  EXPECT_EQ(ErrorMessage(5), "Illegal function call");
  EXPECT_EQ(ErrorMessage(62), "Input past end of file");
  EXPECT_EQ(ErrorMessage(75), "Path/File access error");
  EXPECT_EQ(ErrorMessage(99), "Unprintable error");
}

TEST(ErrorsTest, ErrorTextNamesModuleAndAddress) {
  // Both halves print as four uppercase hex digits, so 0x00C3 must keep its leading zeros and come
  // out as 00C3.
  ErrorSite site{0x1A2B, 0x00C3};
  EXPECT_EQ(ErrorText(53, site),
            "File not found in module QUILLBOX at address 1A2B:00C3");
}

TEST(ErrorsTest, SiteIsTheRaisingLine) {
  // The error and the line number are taken in one statement.
  auto [error, line] = std::pair{RunError(ErrorNumber::kDiskFull), __LINE__};
  EXPECT_EQ(error.number(), 61);
  EXPECT_STREQ(error.what(), "Disk full");
  EXPECT_EQ(error.site().offset, line);
  EXPECT_EQ(error.site().segment, ErrorSite::Here().segment);  // this file
  RunError elsewhere(ErrorNumber::kDiskFull, SourceLocation::current());
  // The two errors share number and file, so only the line each was made on can tell them apart.
  EXPECT_NE(elsewhere.site().offset, error.site().offset);
}

TEST(ErrorsTest, ErrnoTable) {
  struct Case {
    int err;
    // ENOENT needs this: it gives kFileNotFound when opening the log but kPathNotFound when
    // opening the report.
    FileOp op;
    ErrorNumber want;
  } cases[] = {
      {ENOENT, FileOp::kOpenLog, ErrorNumber::kFileNotFound},
      {ENOENT, FileOp::kOpenReport, ErrorNumber::kPathNotFound},
      {ENOTDIR, FileOp::kOpenLog, ErrorNumber::kPathNotFound},
      {ENOSPC, FileOp::kWrite, ErrorNumber::kDiskFull},
      {EDQUOT, FileOp::kWrite, ErrorNumber::kDiskFull},
      {EFBIG, FileOp::kWrite, ErrorNumber::kDiskFull},
      {EIO, FileOp::kRead, ErrorNumber::kDeviceIoError},
      {EMFILE, FileOp::kOpenReport, ErrorNumber::kTooManyFiles},
      {ENFILE, FileOp::kOpenLog, ErrorNumber::kTooManyFiles},
      {EACCES, FileOp::kOpenReport, ErrorNumber::kPathFileAccessError},
      {EISDIR, FileOp::kRead, ErrorNumber::kPathFileAccessError},
      {EROFS, FileOp::kOpenReport, ErrorNumber::kPermissionDenied},
      {ENAMETOOLONG, FileOp::kOpenLog, ErrorNumber::kBadFileName},
      {ENOMEM, FileOp::kOpenLog, ErrorNumber::kOutOfMemory},
      {ENXIO, FileOp::kOpenReport, ErrorNumber::kDeviceUnavailable},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorFromErrno(c.err, c.op), c.want) << "errno " << c.err;
}

}  // namespace
}  // namespace quillbox
