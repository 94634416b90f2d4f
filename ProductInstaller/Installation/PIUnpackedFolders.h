#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

// The folders an installation unpacks its package into (beside the package in the temporary
// folder), and the stages that work with them on the installation's worker. Nothing of
// what was unpacked outlives the installation: a folder whose unpacking failed goes at once;
// the folder the application is copied from goes when the installation ends, or, should a
// stage still be at work then, as soon as the last stage has ended. The cached package is no
// concern of this. Safe to use from any thread.
class PIUnpackedFolders {
public:
    PIUnpackedFolders() = default;
    // Removes whatever is still kept (no stage runs any more once the owner goes).
    ~PIUnpackedFolders();
    PIUnpackedFolders(const PIUnpackedFolders&) = delete;
    PIUnpackedFolders& operator=(const PIUnpackedFolders&) = delete;

    // A folder made to unpack into.
    void keep(const std::filesystem::path& folder);
    // Removes a kept folder now (its unpacking failed; nothing will read it).
    void discard(const std::filesystem::path& folder);
    // The installation has ended: every kept folder goes, now or after the last stage.
    void retire();

    // A stage at work on the worker, for as long as it lives.
    class Stage {
    public:
        explicit Stage(PIUnpackedFolders& folders) : folders_(folders) { folders_.stageBegan(); }
        ~Stage() { folders_.stageEnded(); }
        Stage(const Stage&) = delete;
        Stage& operator=(const Stage&) = delete;

    private:
        PIUnpackedFolders& folders_;
    };

    // Whether a stage works right now.
    bool isWorking() const;

private:
    void stageBegan();
    void stageEnded();

    mutable std::mutex mutex_;
    int stages_ = 0;
    std::vector<std::filesystem::path> kept_;
    std::vector<std::filesystem::path> retired_;
};
