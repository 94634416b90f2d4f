#pragma once

#include <memory>

namespace fardel {

class NETask;

// One entry of the registry: the handle, held without owning it.
class NEPackage {
public:
    static NEPackage package(const std::shared_ptr<NETask>& task) { return NEPackage(task); }
    explicit NEPackage(const std::shared_ptr<NETask>& task) : task_(task) {}

    // None once everyone else has released the handle.
    std::shared_ptr<NETask> task() const { return task_.lock(); }

private:
    std::weak_ptr<NETask> task_;
};

} // namespace fardel
