/*
 * Out-of-line constructor and destructor of the code-and-message result.
 */
#include "ncs_util/ncs_error.h"

#include <utility>

CNCSError::CNCSError(NCSError code, std::string text) : code_(code), text_(std::move(text)) {}

CNCSError::~CNCSError() = default;
