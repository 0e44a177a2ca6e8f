// bytes: the error path of the checked byte helpers.
#include "base/bytes.h"

#include "errors/err.h"

namespace lumo {

void bytes_fail(errcx& ec, int number) { err_throw(ec, ERR_FAC_MORV, number); }

}  // namespace lumo
