// RoTransService: the route table of the HTTPS server, "/hello", "/heartbeat", and the checks that the routes
// still to come answer with.
#include "rotransservice.h"

#include "httpstatus.h"
#include "phoneserver.h"

namespace {

constexpr int kShareProtocolVersion = 13;

bool hasShareVersion(const httplib::Request& request)
{
    return QString::fromStdString(request.get_header_value("ZidedurEdede-Version")).toInt() >= kShareProtocolVersion;
}

// Reads a body nobody uses yet, so that it does not stay on the connection.
void drain(const httplib::ContentReader& reader)
{
    reader([](const char*, size_t) { return true; });
}

} // namespace

void RoTransService::registerRoutes()
{
    get("/hello", &RoTransService::helloService);
    get("/echo", &RoTransService::echoService);
    get("/interrupt", &RoTransService::interruptService);
    post("/grant", &RoTransService::grantService);
    postReader("/uploadfile", &RoTransService::uploadService);
    post("/sharetext", &RoTransService::shareTextService);
    get("/heartbeat", &RoTransService::heartbeatService);
    post("/breakpointTransmission", &RoTransService::breakpointService);
    post("/cataloglist", &RoTransService::listCatalogService);
    post("/downloadfile", &RoTransService::downloadService);
    post("/deletefile", &RoTransService::deleteService);
    post("/renamefile", &RoTransService::renameService);
    post("/thumbnail", &RoTransService::thumbnailService);
    get("/applyauth", &RoTransService::applyAuthService);
    get("/exitpc", &RoTransService::exitPcService);
    post("/zidedurededecommit", &RoTransService::answerShareVersionCheck);
    postReader("/zideduredederecv", &RoTransService::drainAfterShareVersionCheck);
    get("/zideduredederecvcancel", &RoTransService::answerShareVersionCheck);
    post("/hashtab", &RoTransService::hashTabService);
    post("/networkSwitch", &RoTransService::switchNetwork);
}

void RoTransService::get(const char* path, Handler handler)
{
    m_server->Get(path, [this, handler](const httplib::Request& request, httplib::Response& response) {
        (this->*handler)(request, response);
    });
}

void RoTransService::post(const char* path, Handler handler)
{
    m_server->Post(path, [this, handler](const httplib::Request& request, httplib::Response& response) {
        (this->*handler)(request, response);
    });
}

void RoTransService::postReader(const char* path, ReaderHandler handler)
{
    m_server->Post(
        path, [this, handler](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) { (this->*handler)(request, response, reader); });
}

void RoTransService::helloService(const httplib::Request&, httplib::Response& response)
{
    response.set_content("Hello World!", "text/plain");
    response.status = HttpStatus::Ok;
}

void RoTransService::heartbeatService(const httplib::Request&, httplib::Response& response)
{
    response.status = m_heartbeatActive ? HttpStatus::Ok : HttpStatus::BadRequest;
}

void RoTransService::answerShareVersionCheck(const httplib::Request& request, httplib::Response& response)
{
    response.status = hasShareVersion(request) ? HttpStatus::Ok : HttpStatus::BadRequest;
}

void RoTransService::drainAfterShareVersionCheck(const httplib::Request& request, httplib::Response& response,
                                                 const httplib::ContentReader& reader)
{
    answerShareVersionCheck(request, response);
    drain(reader);
}
