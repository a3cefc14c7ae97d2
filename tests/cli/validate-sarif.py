# Validates SARIF logs against the published schema with python3-jsonschema,
# an implementation independent of kestrane-check's writer.
#   validate-sarif.py SCHEMA LOG...
# Prints each violation with where it is; exit status 1 when there is one.
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema, format_checker=jsonschema.FormatChecker())
    bad = 0
    for name in sys.argv[2:]:
        with open(name, encoding="utf-8") as f:
            log = json.load(f)
        for error in sorted(validator.iter_errors(log), key=lambda e: list(e.absolute_path)):
            bad += 1
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{name}: at /{where}: {error.message}")
    print(f"{validator_class.__name__}: {bad} violation(s) in {len(sys.argv) - 2} log(s)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
