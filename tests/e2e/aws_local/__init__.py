"""The pieces of the local AWS endpoint; aws_endpoint.py beside this folder is its entry point."""
