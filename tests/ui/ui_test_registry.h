#pragma once
// Every QTest class of ui_tests registers itself with PELLMAR_UI_TEST(Class)
// at the end of its file; `ui_tests Class` runs one class, `ui_tests` all.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pellmar::uitest {

struct Registered {
    std::string name;
    std::function<std::unique_ptr<QObject>()> make;
};

std::vector<Registered>& Registry();

struct Registrar {
    Registrar(std::string name, std::function<std::unique_ptr<QObject>()> make) {
        Registry().push_back({std::move(name), std::move(make)});
    }
};

}  // namespace pellmar::uitest

#define PELLMAR_UI_TEST(Class)                                 \
    static const pellmar::uitest::Registrar registrar_##Class( \
        #Class, [] { return std::make_unique<Class>(); });
