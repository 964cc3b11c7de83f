// A stand-in for the program in the single-instance tests: claims the instance in the folder
// given, says "running" and then prints one line per show request until it is killed, or says
// "handed over" and ends with code 3.

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#include "desktop/single_instance.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    SingleInstance instance(args.at(1));
    const bool hidden = args.size() > 2 && args.at(2) == QLatin1String("hidden");
    if (!instance.claim(hidden ? SingleInstance::Request::StayHidden : SingleInstance::Request::Show)) {
        std::puts("handed over");
        return 3;
    }
    instance.onShowRequest = [] {
        std::puts("show request");
        std::fflush(stdout);
    };
    std::puts("running");
    std::fflush(stdout);
    return app.exec();
}
