// Starts a throwaway cluster, prints "running <postmaster pid> <data folder>" and waits for its
// standard input to end. A test kills it to see that the cluster does not outlive it.
#include "server/throwaway_cluster.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    server::ThrowawayCluster cluster;
    if (!cluster.isRunning()) {
        std::fprintf(stderr, "%s\n", cluster.error().toLocal8Bit().constData());
        return 1;
    }
    std::printf("running %lld %s\n", static_cast<long long>(cluster.serverPid()),
                cluster.dataFolder().toLocal8Bit().constData());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
