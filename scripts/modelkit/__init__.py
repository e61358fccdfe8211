"""Building blocks and model definitions for scripts/make_models.py."""
