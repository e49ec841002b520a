// Stands in for lindorra or ostrevo (by the name it runs under) in tests of
// what the host does while a conversion runs: it reads inparam.txt, writes
// the start of an image where the converter would, says so in
// "converter-started", and waits for a signal to end it. Never signalled, it
// gives up after a minute, leaves "converter-not-signalled" and fails.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int, char** argv) {
    const std::string self = argv[0];
    const std::string name = self.substr(self.rfind('/') + 1);
    std::ifstream parameters("inparam.txt");
    std::string raw;
    if (!std::getline(parameters, raw) || raw.size() < 4) return 1;
    const std::string image = raw.substr(0, raw.size() - 4) + (name == "lindorra" ? ".tif" : ".ecw");
    std::ofstream(image, std::ios::binary) << std::string(77, 'x');
    std::ofstream("converter-started") << name << "\n";
    signal(SIGALRM, [](int) {
        const int fd = open("converter-not-signalled", O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
        _exit(3);
    });
    alarm(60);
    for (;;) pause();
}
