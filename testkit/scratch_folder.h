// Test kit: a scratch folder that belongs to one test.
//
//   ScratchFolder scratch("pack_extract");
//   WriteBytes(scratch.Path("pack.bin"), bytes);
//
// The folder is fresh: made under the system's temp folder with a name no
// other folder has, so tests never see what an earlier or a parallel run
// left. The owner removes it with everything in it, never following a link
// that a test planted inside.
#pragma once

#include <string>

namespace kesh::testkit {

class ScratchFolder {
public:
    // label starts the folder's name, so that a folder left by a crashed
    // run says which test made it. Throws std::runtime_error when no folder
    // can be made; a test cannot go on without one.
    explicit ScratchFolder(const std::string& label);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's full path, without a trailing separator.
    const std::string& Path() const { return m_path; }
    // A name inside the folder.
    std::string Path(const std::string& name) const;

private:
    std::string m_path;
};

}  // namespace kesh::testkit
