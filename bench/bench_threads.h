#pragma once

// Where a process's time went, per thread: on-CPU and runnable-but-waiting time from
// /proc/self/task/*/schedstat, summed by thread name over a stretch (threads that start
// within it count from zero). The process's first thread is named "main".
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace orbelin::bench {

struct ThreadTimes {
    double cpuMs = 0;
    double waitMs = 0;  // runnable, not running: another thread had the core
};

class ThreadClock {
public:
    ThreadClock() : start_(read()) {}

    // Per thread name since construction.
    std::map<std::string, ThreadTimes> elapsed() const {
        std::map<std::string, ThreadTimes> out;
        for (const auto& [tid, now] : read()) {
            const auto before = start_.find(tid);
            ThreadTimes& sum = out[now.name];
            sum.cpuMs += now.times.cpuMs;
            sum.waitMs += now.times.waitMs;
            if (before != start_.end() && before->second.name == now.name) {
                sum.cpuMs -= before->second.times.cpuMs;
                sum.waitMs -= before->second.times.waitMs;
            }
        }
        return out;
    }

private:
    struct Sample {
        std::string name;
        ThreadTimes times;
    };

    static std::map<std::string, Sample> read() {
        std::map<std::string, Sample> threads;
        DIR* dir = opendir("/proc/self/task");
        if (dir == nullptr) {
            return threads;
        }
        const std::string mainTid = std::to_string(getpid());
        while (const dirent* entry = readdir(dir)) {
            const std::string tid = entry->d_name;
            if (tid == "." || tid == "..") {
                continue;
            }
            Sample sample;
            std::ifstream comm("/proc/self/task/" + tid + "/comm");
            std::getline(comm, sample.name);
            if (tid == mainTid) {
                sample.name = "main";
            }
            std::ifstream stat("/proc/self/task/" + tid + "/schedstat");
            unsigned long long cpuNs = 0;
            unsigned long long waitNs = 0;
            if (stat >> cpuNs >> waitNs) {
                sample.times = {static_cast<double>(cpuNs) / 1e6,
                                static_cast<double>(waitNs) / 1e6};
                threads.emplace(tid, std::move(sample));
            }
        }
        closedir(dir);
        return threads;
    }

    std::map<std::string, Sample> start_;
};

}  // namespace orbelin::bench
