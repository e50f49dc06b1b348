#pragma once
// The program of a FUSE card that a test runs as its child: started in the foreground, dying
// with the test however it ends, waited for until it has mounted, and waited for again when
// its mount goes (exfat_image.h, fuse_card.h).

#include <string>
#include <sys/types.h>
#include <vector>

namespace kest::test {

// Starts `argv` (a path first) with its input and output on /dev/null, and waits until
// `mount_dir` is a mount point: the program's id, or -1 (the program ended) when it did not
// mount within ten seconds.
pid_t StartFuseDaemon(const std::vector<std::string>& argv, const std::string& mount_dir);

// Takes the mount at `mount_dir` away (lazily) and waits for its program `pid` to end by
// itself, killing it after five seconds.
void UnmountFuseDaemon(pid_t pid, const std::string& mount_dir);

}  // namespace kest::test
